// The running-app catalog on a real desktop: windows managed by the test display's window
// manager, matched to fixture desktop files through their window classes.
#include "Actions/Destination.h"

#include "support/DesktopFiles.h"
#include "support/EventLoopUtil.h"
#include "support/SessionDesktop.h"
#include "support/X11Atoms.h"

#include <QGuiApplication>

#include <xcb/xcb.h>

#include <gtest/gtest.h>

#include <cstddef>
#include <cstdlib>
#include <cstring>
#include <unistd.h>

namespace {

using testing_support::internAtom;

// A mapped top-level window of this process with the given WM_CLASS ("instance\0Class").
class ClassWindow {
public:
    template <std::size_t N>
    explicit ClassWindow(const char (&wmClass)[N]) {
        c = qGuiApp->nativeInterface<QNativeInterface::QX11Application>()->connection();
        const xcb_screen_t* screen = xcb_setup_roots_iterator(xcb_get_setup(c)).data;
        window = xcb_generate_id(c);
        xcb_create_window(c, XCB_COPY_FROM_PARENT, window, screen->root, 0, 0, 40, 40, 0, XCB_WINDOW_CLASS_INPUT_OUTPUT,
                          screen->root_visual, 0, nullptr);
        xcb_change_property(c, XCB_PROP_MODE_REPLACE, window, XCB_ATOM_WM_CLASS, XCB_ATOM_STRING, 8,
                            uint32_t(N), wmClass);
        const uint32_t pid = uint32_t(getpid());
        xcb_change_property(c, XCB_PROP_MODE_REPLACE, window, internAtom(c, "_NET_WM_PID"), XCB_ATOM_CARDINAL, 32, 1, &pid);
        xcb_map_window(c, window);
        xcb_flush(c);
    }
    ~ClassWindow() {
        xcb_destroy_window(c, window);
        xcb_flush(c);
    }

private:
    xcb_connection_t* c;
    xcb_window_t window;
};

bool lists(const QList<Destination::PickerEntry>& entries, const QString& tag) {
    for (const auto& e : entries)
        if (e.tag == tag) return true;
    return false;
}

}  // namespace

TEST(DestinationCatalogX11, RunningWindowsAreListedByTheirDesktopNamesButQuilloryIsNot) {
    DesktopFiles files;
    files.add(QStringLiteral("home"), QStringLiteral("org.example.Zebra.desktop"),
              "Name=zebra Notes\nExec=zebra %U\nStartupWMClass=QuilloryCatalogZebra\n");
    files.add(QStringLiteral("system"), QStringLiteral("org.example.Apple.desktop"),
              "Name=Apple Sketch\nExec=apple-sketch\nStartupWMClass=QuilloryCatalogApple\n");
    files.add(QStringLiteral("system"), QStringLiteral("ai.quillory.Quillory.desktop"), "Name=Quillory\nExec=/opt/q/quillory %U\n");

    ClassWindow zebra("quillory-catalog-zebra\0QuilloryCatalogZebra");
    ClassWindow apple("quillory-catalog-apple\0QuilloryCatalogApple");
    ClassWindow own("quillory\0Quillory");  // what Quillory's own windows carry

    SessionDesktop session;
    QList<Destination::PickerEntry> running;
    ASSERT_TRUE(testing_support::spinUntil([&] {
        running = Destination::runningApps(session.workspace);
        return lists(running, QStringLiteral("app:org.example.Zebra")) && lists(running, QStringLiteral("app:org.example.Apple"));
    })) << "the window manager never listed the test windows";

    QList<Destination::PickerEntry> ours;
    for (const auto& e : running)
        if (e.tag.startsWith(QLatin1String("app:org.example."))) ours.append(e);
    EXPECT_EQ(ours, (QList<Destination::PickerEntry>{{QStringLiteral("Apple Sketch"), QStringLiteral("app:org.example.Apple")},
                                                     {QStringLiteral("zebra Notes"), QStringLiteral("app:org.example.Zebra")}}));
    EXPECT_FALSE(lists(running, QStringLiteral("app:ai.quillory.Quillory")));
}
