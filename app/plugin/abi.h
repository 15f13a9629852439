/*
 * The interface between the program and its window host.
 *
 * The window host (a native window holding a web view, with the script bridge between the page and
 * the program) is a shared library loaded at run time, so that the program itself links no GUI
 * toolkit and can report a missing web view component instead of failing to start. Each desktop
 * has its own host library implementing this interface in its own files: WebKitGTK on Linux today;
 * a WebView2 host on Windows or a WKWebView host on macOS would export the same entry point.
 *
 * Plain C, so that any compiler and language can implement either side.
 *
 * The library exports one function, AMBER_WINDOW_ENTRY_SYMBOL, that answers a table of function
 * pointers (amber_window_plugin). The program checks the table's abi_version before it uses any
 * other member; a change that breaks callers of a version raises AMBER_WINDOW_ABI_VERSION.
 *
 * Rules that hold for every function of the table:
 *  - Everything runs on one thread: the thread that opened the window (the program's main thread).
 *    Every callback into the program (on_call, on_notice, the sinks) arrives on that thread.
 *  - Text crosses the interface as amber_text: UTF-8 bytes with a length, not necessarily ended by
 *    a NUL. The receiver copies what it keeps before the call returns.
 *  - Text going out (a failure, a result) is handed to an amber_sink, which may be written to more
 *    than once; the pieces join in order. A NULL sink function means "not wanted".
 *  - No function calls exit() or aborts the process for a failure it can report.
 */
#ifndef AMBERLOCKER_WINDOW_PLUGIN_ABI_H
#define AMBERLOCKER_WINDOW_PLUGIN_ABI_H

#include <stddef.h>

#ifdef __cplusplus
extern "C" {
#endif

#define AMBER_WINDOW_ABI_VERSION 2u
#define AMBER_WINDOW_ENTRY_SYMBOL "amber_window_plugin_entry"

#if defined(_WIN32)
#define AMBER_WINDOW_EXPORT __declspec(dllexport)
#else
#define AMBER_WINDOW_EXPORT __attribute__((visibility("default")))
#endif

typedef struct amber_text {
  const char* data;
  size_t size;
} amber_text;

typedef struct amber_sink {
  void (*write)(void* context, amber_text text);
  void* context;
} amber_sink;

/* One open window; made by open(), ended by close(). */
typedef struct amber_window amber_window;

/*
 * The pending answer to one call from the page. The program settles it exactly once, with
 * resolve() or reject(), either inside on_call or at any later time on the GUI thread, also after
 * the window has been closed (the page then no longer hears of it). Settling frees it.
 */
typedef struct amber_reply amber_reply;

typedef struct amber_window_config {
  amber_text title; /* the window's title, shown instead of the document's own */
  amber_text html;  /* the whole page document, as text (not a file name or an address) */
  int width;        /* initial size of the content in pixels */
  int height;
  int resizable;         /* non-zero: the user may resize the window */
  amber_text background; /* the colour behind the page before and while it draws, "#rrggbb" */

  /*
   * The page's bridge object, reachable in the page as window.amberlocker, has one function per
   * name here and nothing else. Each function takes text arguments, returns a Promise and hands
   * the call to on_call; the Promise settles with what the program answers through the reply.
   */
  const amber_text* operation_names;
  size_t operation_count;

  void* host; /* handed back as the first argument of the callbacks */

  /*
   * A call from the page, already checked to come from the main frame of the window's own
   * document. operation: the function's name as the page called it. arguments: the page's
   * arguments as JSON text (an array), exactly as the page script wrote them. The program checks
   * and decodes both and settles reply.
   */
  void (*on_call)(void* host, amber_text operation, amber_text arguments, amber_reply* reply);

  /* Something the user of the console should hear, e.g. that the page's process died. May be NULL. */
  void (*on_notice)(void* host, amber_text text);
} amber_window_config;

/* What a test can read of an open window (see amber_window_testing.describe). */
typedef struct amber_window_facts {
  int width; /* the window's current size on screen */
  int height;
  int visible;
  int sandboxed;                /* the page runs in the web view component's process sandbox */
  unsigned refused_navigations; /* navigations and new windows that the host refused */
  unsigned page_terminations;   /* times the page's process ended while the window was open */
  unsigned page_loads;          /* times the page has finished loading (again after each end) */
} amber_window_facts;

/*
 * What a test can read of the dialog in which the window shows the page's messages (its alert()
 * calls; see amber_window_testing.describe_dialog). The text of the message is laid out in lines;
 * these figures say whether all of it can be seen.
 */
typedef struct amber_dialog_facts {
  int showing;    /* a message is on screen in the dialog */
  unsigned shown; /* messages shown in the dialog since the window opened */
  int modal;      /* the dialog is modal and transient for the window */
  int x;          /* the dialog's place and size on the screen */
  int y;
  int width;
  int height;
  int on_screen;         /* the dialog lies wholly within its monitor */
  int wraps_anywhere;    /* the text wraps between words and, where a word does not fit, within it */
  int selectable;        /* the text can be selected */
  int lines;             /* lines of the laid-out text */
  size_t text_bytes;     /* UTF-8 bytes of the message */
  size_t laid_out_bytes; /* bytes of the message that the lines hold, all of them together */
  int ellipsized;        /* part of the text is replaced by an ellipsis */
  int hyphenates;        /* a line broken within a word ends in a hyphen that is not in the text */
  int text_inside;       /* the laid-out text lies within the label, and the label within the dialog */
  int copy_button;       /* the dialog has a Copy button (for a message with a long word) */
  size_t word_start;     /* the long word, in bytes of the message; word_bytes 0 when there is none */
  size_t word_bytes;
  int word_monospace;    /* every glyph of the long word is drawn in a monospace font */
  char word_font[64];    /* the family of the font that draws the long word's glyphs */
  int word_shares_font;  /* some glyph outside the long word is drawn in that font too */
  int error;             /* the message shows as an error (it reports a failure) */
  char copy_caption[32]; /* the Copy button's caption as it shows */
  char note[128];        /* the note that shows below the text once something was copied */
} amber_dialog_facts;

/*
 * Functions that only tests use: they drive an open window without entering run(). A host that
 * does not offer them sets amber_window_plugin.testing to NULL, as every plugin that ships does:
 * running any script in the page and reading the bridge's token belong in a test build only.
 */
typedef struct amber_window_testing {
  /*
   * Runs script as the body of an async function in the page's main frame, iterating the GUI loop
   * until the function has settled. Fulfilled: writes JSON.stringify of its value (null for
   * undefined) to result and answers 0. Rejected, or the window failed meanwhile: writes the
   * failure's text to failure and answers non-zero.
   */
  int (*evaluate)(amber_window* window, amber_text script, amber_sink result, amber_sink failure);

  /* Iterates the GUI loop for about the given time. */
  void (*iterate)(amber_window* window, unsigned milliseconds);

  /* Writes the window's title to title and fills facts. */
  void (*describe)(amber_window* window, amber_sink title, amber_window_facts* facts);

  /* Writes the secret that the window's bridge object attaches to every call it makes. */
  void (*bridge_token)(amber_window* window, amber_sink token);

  /* Reads the colour of one pixel of the window's content as 0xRRGGBB; answers non-zero on failure. */
  int (*sample_pixel)(amber_window* window, int x, int y, unsigned* rgb);

  /* Asks the window to close, as the user does with the window's close button. */
  void (*request_close)(amber_window* window);

  /*
   * Writes the window's content as it shows on the screen, row by row from the top, three bytes
   * (red, green, blue) a pixel, to pixels, and its size to width and height; answers non-zero on
   * failure.
   */
  int (*capture)(amber_window* window, amber_sink pixels, int* width, int* height);

  /*
   * Writes the title and the text of the message dialog to title and text, and fills facts. With
   * no message showing, writes nothing and sets only facts->shown.
   */
  void (*describe_dialog)(amber_window* window, amber_sink title, amber_sink text, amber_dialog_facts* facts);

  /*
   * Iterates the GUI loop until a message of the page shows in the dialog (answers non-zero), or
   * for about the given time (answers 0). Returns from the loop iteration that opened the dialog,
   * before anything else runs, so that what the window shows then is what it showed as the
   * dialog opened.
   */
  int (*await_dialog)(amber_window* window, unsigned milliseconds);

  /*
   * How long what the message dialog copies stays on the clipboard and the primary selection:
   * what is there now, counted from now, and the copies made from now on (the plugin that ships
   * keeps each copy there for 30 s).
   */
  void (*set_copy_lifetime)(amber_window* window, unsigned milliseconds);
} amber_window_testing;

typedef struct amber_window_plugin {
  unsigned abi_version;    /* AMBER_WINDOW_ABI_VERSION of the library */
  const char* description; /* names the web view component, e.g. "WebKitGTK 2.50.6" */

  /*
   * Creates and shows the window and starts loading the page; the bridge object is in place before
   * any of the page's own scripts run. Does not enter the GUI loop. On failure (no display, no web
   * view) writes the reason to failure and answers NULL.
   *
   * The page's messages (alert()) show in a modal dialog of the host over the window, titled
   * "AmberLocker", with all of their text (wrapped, selectable and copyable), one after the other;
   * the page's alert() returns at once. The dialog opens once what the page drew before the call
   * is on the screen. A long word in the message (a seed, an address) shows in a monospace font
   * and can be copied alone; what the dialog copies, and what is selected in it, is marked as a
   * secret for clipboard managers and leaves the clipboard and the primary selection after 30 s,
   * and when the window closes.
   */
  amber_window* (*open)(const amber_window_config* config, amber_sink failure);

  /*
   * Runs the GUI loop until the user closes the window (answers 0), or until the window fails
   * (writes the reason, possibly empty, to failure and answers non-zero). Answers at once if the
   * window was already closed or has failed.
   */
  int (*run)(amber_window* window, amber_sink failure);

  /* Destroys the window. Replies still pending stay valid and must still be settled. */
  void (*close)(amber_window* window);

  /* Settles a call: result is the JSON text of the answer, which the page's Promise resolves to. */
  void (*resolve)(amber_reply* reply, amber_text result);

  /* Settles a call as failed: the page's Promise rejects with an Error whose message is message. */
  void (*reject)(amber_reply* reply, amber_text message);

  const amber_window_testing* testing;

  /*
   * Whether the web view component that the host needs can be used, asked once by the program right
   * after it loaded the library, before it prints anything or reads its command line. Answers
   * non-zero when it can. Otherwise writes to missing the words of the one line that the program
   * prints after "[ERROR] ": that AmberLocker needs the component, which was not found, and how to
   * install it; and answers 0 (the run then ends with status 1). NULL for a host whose component
   * is a library that the host library itself needs (WebKitGTK): without it the host library
   * would not have loaded. A host that finds its component only when asked (Windows' WebView2
   * runtime) answers here.
   */
  int (*probe)(amber_sink missing);
} amber_window_plugin;

typedef const amber_window_plugin* (*amber_window_entry_fn)(void);

/* The one exported symbol of a window host library. */
AMBER_WINDOW_EXPORT const amber_window_plugin* amber_window_plugin_entry(void);

#ifdef __cplusplus
}
#endif

#endif /* AMBERLOCKER_WINDOW_PLUGIN_ABI_H */
