/* A host of the xbmfilter module in plain C99, with nothing but the shipped headers: it loads an
 * XBM picture through fltInfo and fltLoad and saves it again through fltSave, as an imaging host
 * does. The place to start when writing a host of your own (see docs/abi.md for every field).
 *
 *   host MODULE IN.xbm OUT.xbm
 *
 * MODULE is the path of xbmfilter.so or xbmfilter.dll; the kernel library (hostkernel) is linked:
 *
 *   cc host.c $(pkg-config --cflags --libs xbmfilter)                      (the installed .deb)
 *   i686-w64-mingw32-gcc -Iinclude examples/host.c -L. -lhostkernel        (in the Windows zip)
 *
 * (docs/abi.md, "Building a host", gives these and MSVC's.) File names are taken as ASCII,
 * widened unit by unit to the module's 16-bit text. The exit status is 0 on success, 1 with a
 * message on standard error otherwise. */
#if !defined(_WIN32)
#define _POSIX_C_SOURCE 200809L /* dlopen */
#endif

#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include "filter_exports.h"
#include "host_kernel.h"
#include "host_records.h"

#if defined(_WIN32)
#include <windows.h>
#else
#include <dlfcn.h>
#endif

/* The picture between the load and the save: packed rows, leftmost pixel in bit 7 of each row's
 * first byte, a set bit black. */
typedef struct {
    BitmapRecord bitmap; /* first: the callbacks find the picture from the bitmap's address */
    int32_t rowBytes;
    uint8_t* pixels;
    BitmapRecord rendering; /* what prepare hands the save */
    uint8_t* rowBuffer;
    uint8_t colourRecord[16];
} Picture;

static Picture* pictureOf(BitmapRecord* bitmap)
{
    return (Picture*)(void*)bitmap;
}

/* The module's 16-bit form of an ASCII path; null when it is too long. */
static int widen(const char* path, HostChar16* out, size_t capacity)
{
    size_t i;
    for (i = 0; path[i] != '\0'; ++i) {
        if (i + 1 >= capacity) return 0;
        out[i] = (HostChar16)(unsigned char)path[i];
    }
    out[i] = 0;
    return 1;
}

/* fltLoad's row callback: row rowIndex, already in the host's packed form. */
static ResultCode FLT_CALL storeRow(uint32_t userData, BitmapRecord* bitmap, uint8_t* row,
                                    int32_t flags, int32_t rowIndex, int32_t one,
                                    uint32_t rowCallbackParam)
{
    Picture* picture = pictureOf(bitmap);
    (void)userData, (void)flags, (void)one, (void)rowCallbackParam;
    if (rowIndex < 0 || rowIndex >= picture->bitmap.height) return FLT_ERR_BAD_BUFFER;
    memcpy(picture->pixels + (size_t)rowIndex * (size_t)picture->rowBytes, row,
           (size_t)picture->rowBytes);
    return FLT_SUCCESS;
}

/* fltSave's callbacks: prepare hands out a 1-bit rendering of the bitmap (ours is 1-bit
 * already), a row buffer and a colour record; getRow fills the buffer with a row; release
 * takes them back. */
static ResultCode FLT_CALL prepare(BitmapRecord* bitmap, BitmapRecord** convertedBitmap,
                                   int32_t one, uint32_t* convertState, uint8_t** rowBuffer,
                                   int32_t alsoOne, uint32_t paramA, uint32_t paramB,
                                   uint8_t** colourRecord)
{
    Picture* picture = pictureOf(bitmap);
    (void)one, (void)convertState, (void)alsoOne, (void)paramA, (void)paramB;
    picture->rendering = picture->bitmap;
    picture->rowBuffer = (uint8_t*)calloc((size_t)picture->rowBytes + 1, 1);
    if (picture->rowBuffer == NULL) return FLT_ERR_NO_MEMORY;
    /* The colour that 0 bits stand for, at COLOUR_RECORD_INVERT_OFFSET: white, so that set bits
     * stay black. */
    memset(picture->colourRecord, 0, sizeof picture->colourRecord);
    picture->colourRecord[8] = picture->colourRecord[9] = 255;
    picture->colourRecord[COLOUR_RECORD_INVERT_OFFSET] = 255;
    *convertedBitmap = &picture->rendering;
    *rowBuffer = picture->rowBuffer;
    *colourRecord = picture->colourRecord;
    return FLT_SUCCESS;
}

static ResultCode FLT_CALL getRow(BitmapRecord* bitmap, BitmapRecord* convertedBitmap,
                                  uint8_t* rowBuffer, int32_t rowIndex, int32_t one,
                                  uint32_t convertState, uint32_t paramA, uint32_t paramB,
                                  uint8_t* colourRecord)
{
    Picture* picture = pictureOf(bitmap);
    (void)convertedBitmap, (void)one, (void)convertState, (void)paramA, (void)paramB;
    (void)colourRecord;
    if (rowIndex < 0 || rowIndex >= picture->bitmap.height) return FLT_ERR_BAD_BUFFER;
    memcpy(rowBuffer, picture->pixels + (size_t)rowIndex * (size_t)picture->rowBytes,
           (size_t)picture->rowBytes);
    return FLT_SUCCESS;
}

static ResultCode FLT_CALL release(BitmapRecord* bitmap, BitmapRecord** convertedBitmap,
                                   uint32_t* convertState, uint8_t** rowBuffer,
                                   uint8_t** colourRecord)
{
    Picture* picture = pictureOf(bitmap);
    (void)convertState;
    free(picture->rowBuffer);
    picture->rowBuffer = NULL;
    *convertedBitmap = NULL;
    *rowBuffer = NULL;
    *colourRecord = NULL;
    return FLT_SUCCESS;
}

typedef struct {
    FltInfoFunction info;
    FltLoadFunction load;
    FltSaveFunction save;
} Filter;

/* Loads the module at path and binds its three exports by name. */
static int bindFilter(const char* path, Filter* filter)
{
#if defined(_WIN32)
    HMODULE module = LoadLibraryA(path);
    if (module == NULL) return 0;
    filter->info = (FltInfoFunction)(void (*)(void))GetProcAddress(module, "fltInfo");
    filter->load = (FltLoadFunction)(void (*)(void))GetProcAddress(module, "fltLoad");
    filter->save = (FltSaveFunction)(void (*)(void))GetProcAddress(module, "fltSave");
#else
    void* module = dlopen(path, RTLD_NOW | RTLD_LOCAL);
    if (module == NULL) return 0;
    /* POSIX's way of taking a function from dlsym's object pointer. */
    *(void**)(&filter->info) = dlsym(module, "fltInfo");
    *(void**)(&filter->load) = dlsym(module, "fltLoad");
    *(void**)(&filter->save) = dlsym(module, "fltSave");
#endif
    return filter->info != NULL && filter->load != NULL && filter->save != NULL;
}

int main(int argc, char** argv)
{
    Filter filter;
    HostChar16 in[1024], out[1024];
    FileInfo* info = NULL;
    InfoRequest infoRequest;
    LoadRequest load;
    SaveRequest* save = NULL;
    Picture* picture = NULL;
    HostFile file;
    ResultCode result;
    int status = 1;

    if (argc != 4) {
        fprintf(stderr, "usage: host MODULE IN.xbm OUT.xbm\n");
        return 2;
    }
    if (!bindFilter(argv[1], &filter)) {
        fprintf(stderr, "host: cannot load the filter module %s\n", argv[1]);
        return 1;
    }
    if (!widen(argv[2], in, sizeof in / sizeof in[0]) ||
        !widen(argv[3], out, sizeof out / sizeof out[0])) {
        fprintf(stderr, "host: a file name is too long\n");
        return 1;
    }
    /* The records are large and zero outside the fields that are set. */
    info = (FileInfo*)calloc(1, sizeof *info);
    save = (SaveRequest*)calloc(1, sizeof *save);
    picture = (Picture*)calloc(1, sizeof *picture);
    if (info == NULL || save == NULL || picture == NULL) {
        fprintf(stderr, "host: out of memory\n");
        goto cleanup;
    }

    /* 1. The host opens the file and asks fltInfo for the picture's size. */
    file = hostOpen(in, HOST_OPEN_READ_ONLY, HOST_PERMISSION_READ);
    if (file == HOST_FILE_INVALID) {
        fprintf(stderr, "host: %s: cannot open the file\n", argv[2]);
        goto cleanup;
    }
    memset(&infoRequest, 0, sizeof infoRequest);
    infoRequest.fileHandle = file;
    infoRequest.fileInfo = info;
    result = filter.info(&infoRequest);
    hostClose(file);
    if (result != FLT_SUCCESS || info->width <= 0 || info->height <= 0) {
        fprintf(stderr, "host: %s: fltInfo refused it (code %d)\n", argv[2], (int)result);
        goto cleanup;
    }

    /* 2. A bitmap of that size, and fltLoad hands over its rows. */
    picture->bitmap.width = info->width;
    picture->bitmap.height = info->height;
    picture->rowBytes = (info->width + 7) / 8;
    picture->pixels = (uint8_t*)calloc((size_t)picture->rowBytes, (size_t)info->height);
    if (picture->pixels == NULL) {
        fprintf(stderr, "host: out of memory\n");
        goto cleanup;
    }
    memset(&load, 0, sizeof load);
    load.fileName = in;
    load.bitmap = &picture->bitmap;
    load.rowCallback = storeRow;
    result = filter.load(&load);
    if (result != FLT_SUCCESS) {
        fprintf(stderr, "host: %s: fltLoad failed (code %d)\n", argv[2], (int)result);
        goto cleanup;
    }

    /* 3. fltSave writes it again, asking for it through the callbacks, top row first. The
     * module opens the output with create and truncate: an existing file is emptied first,
     * so nothing of a longer old file is left behind its text. */
    picture->bitmap.orientation = ORIENTATION_TOP_DOWN;
    save->fileName = out;
    save->bitmap = &picture->bitmap;
    save->bitsPerPixel = 1;
    save->prepareCallback = prepare;
    save->getRowCallback = getRow;
    save->releaseCallback = release;
    result = filter.save(save);
    if (result != FLT_SUCCESS) {
        fprintf(stderr, "host: %s: fltSave failed (code %d)\n", argv[3], (int)result);
        goto cleanup;
    }
    printf("%s: %d x %d, saved as %s\n", argv[2], (int)info->width, (int)info->height, argv[3]);
    status = 0;

cleanup:
    if (picture != NULL) free(picture->pixels);
    free(picture);
    free(save);
    free(info);
    return status;
}
