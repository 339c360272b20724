/* libX11's XBM reader as a command: XReadBitmapFileData on FILE, the bitmap printed as raw PBM
 * on standard output; status 1 when libX11 does not read the file. It needs no display. */
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <stdio.h>
int main(int argc, char** argv)
{
    unsigned int w, h;
    unsigned char* data;
    int xh, yh;
    if (argc != 2 || XReadBitmapFileData(argv[1], &w, &h, &data, &xh, &yh) != BitmapSuccess) return 1;
    printf("P4\n%u %u\n", w, h);
    unsigned int stride = (w + 7) / 8;
    for (unsigned int y = 0; y < h; ++y) {
        for (unsigned int x = 0; x < stride; ++x) {
            unsigned char b = data[y * stride + x], r = 0;
            for (int i = 0; i < 8; ++i) if (b & (1u << i)) r |= (unsigned char)(0x80u >> i);
            putchar(r);
        }
    }
    XFree(data);
    return 0;
}
