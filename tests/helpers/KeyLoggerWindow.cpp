// A plain X11 window of its own process, standing for the program the user types into. It
// prints every key event it gets, one a line, on standard output:
//   ready                      once it has the keyboard focus and, under a window manager,
//                              the manager has framed it
//   focus out / focus in       the focus went to another window / came back
//   grab focus out / in        a keyboard grab of another client began / ended
//   press <keysym> [mods]      a key press, the key's unshifted keysym and the modifiers held
//   release <keysym> [mods]    a key release, likewise (mods: ctrl alt super shift)
//   copied                     Ctrl+C reached it: it now owns CLIPBOARD with its selection
//   pasted:<text>              Ctrl+V reached it: the CLIPBOARD text it received
//   interrupt                  as a terminal (--terminal): Ctrl+C reached it, which would
//                              have stopped the running command; its copy and paste are then
//                              Ctrl+Shift+C and Ctrl+Shift+V
//   held:[ <keysym>...]        answer to "held" on standard input: the keys the server has down
//
// X events are read with a blocking XNextEvent, never by sleeping in poll() on the connection:
// Xlib may already hold an event it read while waiting on something else, and a poll() then
// sleeps over it (under load a key line came seconds late, only once the logger was asked
// something). Standard input is read on a thread of its own, with a display of its own.
//
// Options: --class NAME (WM_CLASS, "QuilloryKeyLogger" by default), --selection TEXT (what a
// Ctrl+C copies, "logger selection" by default), --terminal yes (keys as a terminal takes them).
#include <X11/XKBlib.h>
#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>

#include <unistd.h>

#include <cctype>
#include <cstdio>
#include <cstring>
#include <string>
#include <thread>

namespace {

Display* display = nullptr;
Window window = 0;
std::string selection = "logger selection";
bool terminal = false;
Atom clipboard, utf8, targets, textPlain, textPlainUtf8, pasteProperty;

void say(const std::string& line) {
    std::fputs((line + "\n").c_str(), stdout);
    std::fflush(stdout);
}

std::string modifiers(unsigned state) {
    std::string out;
    if (state & ControlMask) out += " ctrl";
    if (state & Mod1Mask) out += " alt";
    if (state & Mod4Mask) out += " super";
    if (state & ShiftMask) out += " shift";
    return out;
}

// Whether the window manager has taken the window in (framed it: its own focus handling of the
// new window is then under way). Without a window manager there is nothing to wait for.
bool settled() {
    const Window root = DefaultRootWindow(display);
    auto windowProperty = [](Window of, const char* name) -> long {
        Atom type = 0;
        int format = 0;
        unsigned long count = 0, after = 0;
        unsigned char* data = nullptr;
        long value = -1;
        if (XGetWindowProperty(display, of, XInternAtom(display, name, False), 0, 4, False, AnyPropertyType, &type,
                               &format, &count, &after, &data) == Success && data && count > 0 && format == 32)
            value = *reinterpret_cast<long*>(data);
        if (data) XFree(data);
        return value;
    };
    if (windowProperty(root, "_NET_SUPPORTING_WM_CHECK") < 0) return true;
    return windowProperty(window, "_NET_FRAME_EXTENTS") >= 0;
}

std::string keyName(Display* on, unsigned keycode) {
    const KeySym sym = XkbKeycodeToKeysym(on, KeyCode(keycode), 0, 0);
    const char* name = sym ? XKeysymToString(sym) : nullptr;
    return name ? name : "keycode-" + std::to_string(keycode);
}

void answerHeld(Display* on) {
    char keymap[32] = {};
    XQueryKeymap(on, keymap);
    std::string line = "held:";
    for (unsigned code = 8; code < 256; ++code)
        if (keymap[code / 8] & (1 << (code % 8))) line += " " + keyName(on, code);
    say(line);
}

// Answers the test's questions on standard input; ends the logger once the test is gone.
void answerQuestions() {
    Display* own = XOpenDisplay(nullptr);
    std::string input;
    char buffer[256];
    for (ssize_t n; (n = read(STDIN_FILENO, buffer, sizeof buffer)) > 0;) {
        input.append(buffer, std::size_t(n));
        for (std::size_t end; (end = input.find('\n')) != std::string::npos; input.erase(0, end + 1))
            if (input.compare(0, end, "held") == 0 && own) answerHeld(own);
    }
    std::fflush(stdout);
    _exit(0);
}

void onKey(const XKeyEvent& key, bool press) {
    const std::string name = keyName(display, key.keycode);
    say(std::string(press ? "press " : "release ") + name + modifiers(key.state));
    if (!press) return;
    const unsigned chord = key.state & (ControlMask | Mod1Mask | Mod4Mask | ShiftMask);
    const unsigned copyChord = terminal ? (ControlMask | ShiftMask) : ControlMask;
    if (terminal && chord == ControlMask && name == "c") {
        say("interrupt");
    } else if (chord == copyChord && name == "c") {
        XSetSelectionOwner(display, clipboard, window, key.time);
        if (XGetSelectionOwner(display, clipboard) == window) say("copied");
    } else if (chord == copyChord && name == "v") {
        XConvertSelection(display, clipboard, utf8, pasteProperty, window, key.time);
    }
}

void onSelectionRequest(const XSelectionRequestEvent& request) {
    XSelectionEvent reply{};
    reply.type = SelectionNotify;
    reply.display = request.display;
    reply.requestor = request.requestor;
    reply.selection = request.selection;
    reply.target = request.target;
    reply.time = request.time;
    reply.property = request.property ? request.property : request.target;
    if (request.target == targets) {
        const Atom offered[] = {targets, utf8, XA_STRING, textPlain, textPlainUtf8};
        XChangeProperty(display, request.requestor, reply.property, XA_ATOM, 32, PropModeReplace,
                        reinterpret_cast<const unsigned char*>(offered), 5);
    } else if (request.target == utf8 || request.target == XA_STRING || request.target == textPlain ||
               request.target == textPlainUtf8) {
        XChangeProperty(display, request.requestor, reply.property, request.target, 8, PropModeReplace,
                        reinterpret_cast<const unsigned char*>(selection.data()), int(selection.size()));
    } else {
        reply.property = 0;
    }
    XSendEvent(display, request.requestor, False, 0, reinterpret_cast<XEvent*>(&reply));
}

void onSelectionNotify(const XSelectionEvent& event) {
    if (event.property == 0) {
        say("pasted:");
        return;
    }
    Atom type = 0;
    int format = 0;
    unsigned long count = 0, after = 0;
    unsigned char* data = nullptr;
    XGetWindowProperty(display, window, event.property, 0, 1 << 20, True, AnyPropertyType, &type, &format, &count,
                       &after, &data);
    say("pasted:" + std::string(data ? reinterpret_cast<const char*>(data) : "", data ? count : 0));
    if (data) XFree(data);
}

}  // namespace

int main(int argc, char** argv) {
    std::string windowClass = "QuilloryKeyLogger";
    for (int i = 1; i + 1 < argc; i += 2) {
        if (std::strcmp(argv[i], "--class") == 0) windowClass = argv[i + 1];
        else if (std::strcmp(argv[i], "--selection") == 0) selection = argv[i + 1];
        else if (std::strcmp(argv[i], "--terminal") == 0) terminal = std::strcmp(argv[i + 1], "yes") == 0;
    }
    XInitThreads();  // standard input's thread has a display of its own
    display = XOpenDisplay(nullptr);
    if (!display) {
        std::fputs("no display\n", stderr);
        return 1;
    }
    // A held key's repeats then come as presses alone, as a program sees typing.
    XkbSetDetectableAutoRepeat(display, True, nullptr);
    clipboard = XInternAtom(display, "CLIPBOARD", False);
    utf8 = XInternAtom(display, "UTF8_STRING", False);
    targets = XInternAtom(display, "TARGETS", False);
    textPlain = XInternAtom(display, "text/plain", False);
    textPlainUtf8 = XInternAtom(display, "text/plain;charset=utf-8", False);
    pasteProperty = XInternAtom(display, "KEY_LOGGER_PASTE", False);

    const int screen = DefaultScreen(display);
    window = XCreateSimpleWindow(display, RootWindow(display, screen), 100, 100, 420, 120, 1,
                                 BlackPixel(display, screen), WhitePixel(display, screen));
    XSelectInput(display, window,
                 KeyPressMask | KeyReleaseMask | FocusChangeMask | StructureNotifyMask | PropertyChangeMask);
    XStoreName(display, window, "Key logger");
    std::string instance = windowClass;
    for (char& c : instance) c = char(std::tolower(static_cast<unsigned char>(c)));
    XClassHint hint{instance.data(), windowClass.data()};
    XSetClassHint(display, window, &hint);
    const long pid = long(getpid());
    XChangeProperty(display, window, XInternAtom(display, "_NET_WM_PID", False), XA_CARDINAL, 32, PropModeReplace,
                    reinterpret_cast<const unsigned char*>(&pid), 1);
    XWMHints wmHints{};
    wmHints.flags = InputHint;
    wmHints.input = True;
    XSetWMHints(display, window, &wmHints);
    XMapRaised(display, window);
    XFlush(display);

    bool hasFocus = false, ready = false;
    std::thread(answerQuestions).detach();
    // Once the test is gone, the question thread ends the process.
    for (;;) {
        XEvent event;
        XNextEvent(display, &event);
        switch (event.type) {
        case MapNotify:
            XSetInputFocus(display, window, RevertToParent, CurrentTime);
            break;
        case FocusIn:
            if (event.xfocus.mode == NotifyGrab || event.xfocus.mode == NotifyUngrab) {
                if (ready) say("grab focus in");
                break;
            }
            hasFocus = true;
            if (ready) say("focus in");
            break;
        case FocusOut:
            if (event.xfocus.mode == NotifyGrab || event.xfocus.mode == NotifyUngrab) {
                if (ready) say("grab focus out");  // another client grabbed the keyboard
                break;
            }
            hasFocus = false;
            if (ready) say("focus out");
            break;
        case KeyPress: onKey(event.xkey, true); break;
        case KeyRelease: onKey(event.xkey, false); break;
        case SelectionRequest: onSelectionRequest(event.xselectionrequest); break;
        case SelectionNotify: onSelectionNotify(event.xselection); break;
        default: break;
        }
        if (!ready && hasFocus && settled()) {
            ready = true;
            say("ready");
        }
    }
}
