/* Looks at, photographs and closes top-level X11 windows by title, the way a
 * window manager would: "info" reports size, whether the window is viewable
 * and whether it holds the input focus; "shot" writes what the window shows
 * as a PNG file; "close" sends a WM_DELETE_WINDOW request (a real close
 * request the program may refuse, unlike destroying the window). "drop"
 * drags files onto the middle of the window the way a user drags them from a
 * file manager: a small window of its own offers them as a drag source, and
 * the pointer and button are driven through the XTEST extension; "droptext"
 * drags a text the same way to a point of the window. */
#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/extensions/XTest.h>
#include <gdk/gdkx.h>
#include <gtk/gtk.h>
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

/* --- drop ------------------------------------------------------------------ */

struct Drag {
  Display* dpy;
  gchar** uris;     /* files to drag, or NULL */
  const char* text; /* else this text */
  GtkWidget* source;
  int from_x, from_y; /* the middle of the source window */
  int to_x, to_y;     /* the middle of the target window */
  int step;
  GdkDragContext* context;
  int accepted_at; /* the step at which the target took the drag, or 0 */
  int released;
  int status; /* -1 while the drag runs */
};

enum { kSteps = 10, kRestSteps = 8, kStepMillis = 25, kDeadlineSeconds = 20 };

static void on_drag_data_get(GtkWidget* widget, GdkDragContext* context, GtkSelectionData* data, guint info, guint time,
                             gpointer user) {
  (void)widget, (void)context, (void)info, (void)time;
  struct Drag* drag = user;
  if (drag->uris != NULL)
    gtk_selection_data_set_uris(data, drag->uris);
  else
    gtk_selection_data_set_text(data, drag->text, -1);
}

static void on_drag_begin(GtkWidget* widget, GdkDragContext* context, gpointer user) {
  (void)widget;
  ((struct Drag*)user)->context = context;
}

static void finish_drag(struct Drag* drag, int status) {
  if (drag->status >= 0) return;
  drag->status = status;
  gtk_main_quit();
}

static gboolean on_drag_failed(GtkWidget* widget, GdkDragContext* context, GtkDragResult result, gpointer user) {
  (void)widget, (void)context;
  fprintf(stderr, "the drop was not taken (drag result %d)\n", (int)result);
  finish_drag(user, 1);
  return TRUE;
}

static void on_drag_end(GtkWidget* widget, GdkDragContext* context, gpointer user) {
  (void)widget, (void)context;
  finish_drag(user, 0);
}

/* One step of the user's hand: press on the source, move over to the target
 * in small steps, and let go once the target has said it takes the drop. */
static gboolean drag_step(gpointer user) {
  struct Drag* drag = user;
  if (drag->status >= 0 || drag->released) return G_SOURCE_REMOVE;
  if (drag->step == 0) {
    XTestFakeMotionEvent(drag->dpy, -1, drag->from_x, drag->from_y, CurrentTime);
    XTestFakeButtonEvent(drag->dpy, 1, True, CurrentTime);
  } else if (drag->step <= kSteps) {
    const int x = drag->from_x + (drag->to_x - drag->from_x) * drag->step / kSteps;
    const int y = drag->from_y + (drag->to_y - drag->from_y) * drag->step / kSteps;
    XTestFakeMotionEvent(drag->dpy, -1, x, y, CurrentTime);
  } else if (drag->context == NULL || gdk_drag_context_get_selected_action(drag->context) == 0) {
    /* The target answers each position: wiggle until it accepts. */
    XTestFakeMotionEvent(drag->dpy, -1, drag->to_x + (drag->step % 2), drag->to_y, CurrentTime);
    drag->accepted_at = 0;
  } else if (drag->accepted_at == 0) {
    drag->accepted_at = drag->step;
  } else if (drag->step - drag->accepted_at >= kRestSteps) {
    /* Let go once the hand has rested: the target has seen where it stopped. */
    XTestFakeButtonEvent(drag->dpy, 1, False, CurrentTime);
    drag->released = 1;
  }
  XFlush(drag->dpy);
  drag->step += 1;
  return drag->released ? G_SOURCE_REMOVE : G_SOURCE_CONTINUE;
}

static gboolean on_source_mapped(GtkWidget* widget, GdkEvent* event, gpointer user) {
  (void)widget, (void)event;
  g_timeout_add(kStepMillis, drag_step, user);
  return FALSE;
}

static gboolean on_deadline(gpointer user) {
  fprintf(stderr, "the drag did not end within %d seconds\n", kDeadlineSeconds);
  finish_drag(user, 1);
  return G_SOURCE_REMOVE;
}

/* Drags the files (or, with no files, the text) from a source window of its
 * own to the point (x, y) of the target window, or its middle when x < 0. */
static int drag_to(const char* title, int at_x, int at_y, int count, char** paths, const char* text) {
  if (!gtk_init_check(NULL, NULL)) {
    fprintf(stderr, "GTK cannot open the display\n");
    return 2;
  }
  Display* dpy = gdk_x11_get_default_xdisplay();
  Window target = find_window(dpy, title);
  if (target == None) {
    fprintf(stderr, "no window titled %s\n", title);
    return 1;
  }
  XWindowAttributes attrs;
  XGetWindowAttributes(dpy, target, &attrs);
  int x = 0, y = 0;
  Window child;
  XTranslateCoordinates(dpy, target, DefaultRootWindow(dpy), 0, 0, &x, &y, &child);

  struct Drag drag = {dpy,
                      count > 0 ? g_new0(gchar*, count + 1) : NULL,
                      text,
                      NULL,
                      0,
                      0,
                      x + (at_x < 0 ? attrs.width / 2 : at_x),
                      y + (at_y < 0 ? attrs.height / 2 : at_y),
                      0,
                      NULL,
                      0,
                      0,
                      -1};
  for (int i = 0; i < count; ++i) {
    GError* error = NULL;
    /* An address is offered as it stands, a path as the file manager does. */
    drag.uris[i] = strstr(paths[i], "://") != NULL ? g_strdup(paths[i]) : g_filename_to_uri(paths[i], NULL, &error);
    if (drag.uris[i] == NULL) {
      fprintf(stderr, "%s: %s\n", paths[i], error->message);
      return 2;
    }
  }
  /* The source sits in the screen's lower right corner, away from the target. */
  const int size = 80;
  const int screen_w = DisplayWidth(dpy, DefaultScreen(dpy)), screen_h = DisplayHeight(dpy, DefaultScreen(dpy));
  drag.from_x = screen_w - size;
  drag.from_y = screen_h - size;
  GtkWidget* window = gtk_window_new(GTK_WINDOW_TOPLEVEL);
  gtk_window_set_title(GTK_WINDOW(window), "e2e drag source");
  gtk_window_set_default_size(GTK_WINDOW(window), size, size);
  gtk_window_move(GTK_WINDOW(window), screen_w - 3 * size / 2, screen_h - 3 * size / 2);
  drag.source = gtk_event_box_new();
  gtk_container_add(GTK_CONTAINER(window), drag.source);
  GtkTargetEntry uri_list = {"text/uri-list", 0, 0};
  GtkTargetEntry plain[] = {{"text/plain;charset=utf-8", 0, 0}, {"UTF8_STRING", 0, 0}, {"text/plain", 0, 0}};
  if (drag.uris != NULL)
    gtk_drag_source_set(drag.source, GDK_BUTTON1_MASK, &uri_list, 1,
                        GDK_ACTION_COPY | GDK_ACTION_MOVE | GDK_ACTION_LINK);
  else
    gtk_drag_source_set(drag.source, GDK_BUTTON1_MASK, plain, 3, GDK_ACTION_COPY | GDK_ACTION_MOVE);
  g_signal_connect(drag.source, "drag-data-get", G_CALLBACK(on_drag_data_get), &drag);
  g_signal_connect(drag.source, "drag-begin", G_CALLBACK(on_drag_begin), &drag);
  g_signal_connect(drag.source, "drag-failed", G_CALLBACK(on_drag_failed), &drag);
  g_signal_connect(drag.source, "drag-end", G_CALLBACK(on_drag_end), &drag);
  g_signal_connect(window, "map-event", G_CALLBACK(on_source_mapped), &drag);
  g_timeout_add_seconds(kDeadlineSeconds, on_deadline, &drag);
  gtk_widget_show_all(window);
  gtk_main();
  g_strfreev(drag.uris);
  return drag.status;
}

int main(int argc, char** argv) {
  if (argc >= 4 && strcmp(argv[1], "drop") == 0) return drag_to(argv[2], -1, -1, argc - 3, argv + 3, NULL);
  if (argc == 6 && strcmp(argv[1], "droptext") == 0)
    return drag_to(argv[2], atoi(argv[3]), atoi(argv[4]), 0, NULL, argv[5]);
  const int shot = argc == 4 && strcmp(argv[1], "shot") == 0;
  if (!shot && (argc != 3 || (strcmp(argv[1], "info") != 0 && strcmp(argv[1], "close") != 0))) {
    fprintf(stderr,
            "usage: %s info|close <title> | shot <title> <png file> | drop <title> <file>... | droptext <title> <x> "
            "<y> <text>\n",
            argv[0]);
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
