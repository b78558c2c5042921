/* Looks at, photographs and closes top-level X11 windows by title, the way a
 * window manager would: "info" reports size, whether the window is viewable
 * and whether it holds the input focus; "shot" writes what the window shows
 * as a PNG file; "close" sends a WM_DELETE_WINDOW request (a real close
 * request the program may refuse, unlike destroying the window). */
#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <gdk/gdkx.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

static int window_has_title(Display* dpy, Window w, const char* title) {
  Atom net_wm_name = XInternAtom(dpy, "_NET_WM_NAME", False);
  Atom utf8 = XInternAtom(dpy, "UTF8_STRING", False);
  Atom type;
  int format;
  unsigned long count, after;
  unsigned char* data = NULL;
  int same = 0;
  if (XGetWindowProperty(dpy, w, net_wm_name, 0, 1024, False, utf8, &type, &format, &count, &after, &data) == Success &&
      data != NULL) {
    same = strcmp((const char*)data, title) == 0;
    XFree(data);
    return same;
  }
  char* name = NULL;
  if (XFetchName(dpy, w, &name) && name != NULL) {
    same = strcmp(name, title) == 0;
    XFree(name);
  }
  return same;
}

/* The first top-level window with the title; GTK keeps a hidden leader window
 * without one, so the title picks out the window itself. */
static Window find_window(Display* dpy, const char* title) {
  Window root_return, parent, *children = NULL;
  unsigned int n = 0;
  Window found = None;
  if (!XQueryTree(dpy, DefaultRootWindow(dpy), &root_return, &parent, &children, &n)) return None;
  for (unsigned int i = 0; i < n && found == None; ++i) {
    if (window_has_title(dpy, children[i], title)) found = children[i];
  }
  if (children != NULL) XFree(children);
  return found;
}

static int is_same_or_descendant(Display* dpy, Window w, Window ancestor) {
  while (w != None && w != PointerRoot) {
    if (w == ancestor) return 1;
    Window root_return, parent, *children = NULL;
    unsigned int n = 0;
    if (!XQueryTree(dpy, w, &root_return, &parent, &children, &n)) return 0;
    if (children != NULL) XFree(children);
    if (parent == root_return) return 0;
    w = parent;
  }
  return 0;
}

/* The window's pixels as the X server holds them, through GDK's reader. */
static int save_png(Display* dpy, Window w, const char* path) {
  gdk_init(NULL, NULL);
  GdkDisplay* display = gdk_display_get_default();
  if (display == NULL) {
    fprintf(stderr, "GDK cannot open the display\n");
    return 1;
  }
  XWindowAttributes attrs;
  XGetWindowAttributes(dpy, w, &attrs);
  GdkWindow* window = gdk_x11_window_foreign_new_for_display(display, w);
  GdkPixbuf* pixbuf = window ? gdk_pixbuf_get_from_window(window, 0, 0, attrs.width, attrs.height) : NULL;
  GError* error = NULL;
  int status = 0;
  if (pixbuf == NULL || !gdk_pixbuf_save(pixbuf, path, "png", &error, NULL)) {
    fprintf(stderr, "cannot save the window: %s\n", error ? error->message : "no pixels");
    status = 1;
  }
  if (error != NULL) g_error_free(error);
  if (pixbuf != NULL) g_object_unref(pixbuf);
  if (window != NULL) g_object_unref(window);
  return status;
}

int main(int argc, char** argv) {
  const int shot = argc == 4 && strcmp(argv[1], "shot") == 0;
  if (!shot && (argc != 3 || (strcmp(argv[1], "info") != 0 && strcmp(argv[1], "close") != 0))) {
    fprintf(stderr, "usage: %s info|close <title> | shot <title> <png file>\n", argv[0]);
    return 2;
  }
  Display* dpy = XOpenDisplay(NULL);
  if (dpy == NULL) {
    fprintf(stderr, "cannot open display\n");
    return 2;
  }
  Window w = find_window(dpy, argv[2]);
  int status = 0;
  if (shot) {
    status = w == None ? 1 : save_png(dpy, w, argv[3]);
    if (w == None) fprintf(stderr, "no window titled %s\n", argv[2]);
  } else if (strcmp(argv[1], "info") == 0) {
    if (w == None) {
      printf("{\"found\":false}\n");
    } else {
      XWindowAttributes attrs;
      XGetWindowAttributes(dpy, w, &attrs);
      Window focus;
      int revert;
      XGetInputFocus(dpy, &focus, &revert);
      printf("{\"found\":true,\"viewable\":%s,\"width\":%d,\"height\":%d,\"focused\":%s}\n",
             attrs.map_state == IsViewable ? "true" : "false", attrs.width, attrs.height,
             is_same_or_descendant(dpy, focus, w) ? "true" : "false");
    }
  } else if (w == None) {
    fprintf(stderr, "no window titled %s\n", argv[2]);
    status = 1;
  } else {
    XEvent ev;
    memset(&ev, 0, sizeof ev);
    ev.xclient.type = ClientMessage;
    ev.xclient.window = w;
    ev.xclient.message_type = XInternAtom(dpy, "WM_PROTOCOLS", False);
    ev.xclient.format = 32;
    ev.xclient.data.l[0] = (long)XInternAtom(dpy, "WM_DELETE_WINDOW", False);
    ev.xclient.data.l[1] = CurrentTime;
    XSendEvent(dpy, w, False, NoEventMask, &ev);
    XSync(dpy, False);
  }
  XCloseDisplay(dpy);
  return status;
}
