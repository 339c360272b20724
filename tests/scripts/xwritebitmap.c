/* libX11's XBM writer as a command: xwritebitmap FILE [X Y] < picture.pbm makes a pixmap of the
 * raw PBM (P4) on standard input (XCreateBitmapFromData) and has XWriteBitmapFile write it to
 * FILE, which also names the picture, with the hotspot X,Y where given. It needs a display
 * (DISPLAY, such as Xvfb's); status 1 when the PBM cannot be read or libX11 writes no file. */
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <stdio.h>
#include <stdlib.h>

static int number(FILE* in, unsigned* value)
{
    int c;
    do {
        c = getc(in);
        if (c == '#') while (c != '\n' && c != EOF) c = getc(in);
    } while (c == ' ' || c == '\t' || c == '\n' || c == '\r');
    if (c < '0' || c > '9') return 0;
    *value = 0;
    while (c >= '0' && c <= '9') {
        *value = *value * 10 + (unsigned)(c - '0');
        c = getc(in);
    }
    return 1;
}

int main(int argc, char** argv)
{
    unsigned w, h;
    int xhot = -1, yhot = -1;
    if (argc != 2 && argc != 4) return 1;
    if (argc == 4) {
        xhot = atoi(argv[2]);
        yhot = atoi(argv[3]);
    }
    if (getchar() != 'P' || getchar() != '4' || !number(stdin, &w) || !number(stdin, &h)) return 1;
    unsigned stride = (w + 7) / 8;
    unsigned char* data = malloc((size_t)stride * h + 1);
    if (data == NULL || fread(data, 1, (size_t)stride * h, stdin) != (size_t)stride * h) return 1;
    /* PBM's leftmost pixel is bit 7, XBM's bit 0. */
    for (size_t i = 0; i < (size_t)stride * h; ++i) {
        unsigned char b = data[i], r = 0;
        for (int k = 0; k < 8; ++k) if (b & (1u << k)) r |= (unsigned char)(0x80u >> k);
        data[i] = r;
    }
    Display* display = XOpenDisplay(NULL);
    if (display == NULL) return 1;
    Pixmap pixmap = XCreateBitmapFromData(display, DefaultRootWindow(display), (char*)data, w, h);
    int status = XWriteBitmapFile(display, argv[1], pixmap, w, h, xhot, yhot);
    XFreePixmap(display, pixmap);
    XCloseDisplay(display);
    free(data);
    return status == BitmapSuccess ? 0 : 1;
}
