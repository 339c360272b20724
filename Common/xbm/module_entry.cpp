// The module's own entry routine: the runtime initialises and shuts down the library; the
// filter itself has nothing to set up.
#if defined(_WIN32)
extern "C" int __stdcall DllMain(void* instance, unsigned long reason, void* reserved)
{
    (void)instance;
    (void)reason;
    (void)reserved;
    return 1;
}
#endif
