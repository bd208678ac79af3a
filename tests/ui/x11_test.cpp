// The window on a real X server: where it opens, its copy against the screen's pixels, and the
// clipboard as other X clients see it. Skipped without an X server; `make test` provides one.
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <thread>
#include <xcb/xcb.h>

#include <QAction>
#include <QClipboard>
#include <QLineSeries>
#include <QPushButton>
#include <QTest>

#include "engine/settings/texts.h"
#include "support.h"
#include "ui/form1.h"
#include "ui/line_chart.h"
#include "ui/response_window.h"

using modal::testing::BoxAnswerer;
using modal::testing::kExampleSettings;
using modal::testing::TempFile;
using modal::ui::TForm1;

namespace {

/// Exit status that tells CTest the test was skipped.
constexpr int kSkipped = 77;

/// Another X client with a connection of its own, as a second program on the desktop.
class OtherClient {
public:
    OtherClient() : connection_(xcb_connect(nullptr, nullptr)) {
        if (xcb_connection_has_error(connection_) != 0) {
            qFatal("cannot connect to the X server");
        }
        xcb_screen_t* screen = xcb_setup_roots_iterator(xcb_get_setup(connection_)).data;
        root_ = screen->root;
        window_ = xcb_generate_id(connection_);
        xcb_create_window(connection_, XCB_COPY_FROM_PARENT, window_, root_, 0, 0, 1, 1, 0,
                          XCB_WINDOW_CLASS_INPUT_ONLY, XCB_COPY_FROM_PARENT, 0, nullptr);
        clipboard_ = Atom("CLIPBOARD");
    }

    ~OtherClient() { xcb_disconnect(connection_); }

    OtherClient(const OtherClient&) = delete;
    OtherClient& operator=(const OtherClient&) = delete;

    /// Takes the clipboard at the server's current time, as a program does when the user
    /// copies something in it.
    void TakeClipboard() {
        xcb_set_selection_owner(connection_, window_, clipboard_, XCB_CURRENT_TIME);
        ClipboardOwner();  // the round trip makes sure the server has done it
    }

    xcb_window_t ClipboardOwner() {
        xcb_get_selection_owner_reply_t* reply = xcb_get_selection_owner_reply(
            connection_, xcb_get_selection_owner(connection_, clipboard_), nullptr);
        const xcb_window_t owner = reply != nullptr ? reply->owner : XCB_NONE;
        std::free(reply);
        return owner;
    }

    xcb_window_t window() const { return window_; }

    /// Whether a window manager looks after the screen.
    bool WindowManagerRuns() {
        const xcb_atom_t check = Atom("_NET_SUPPORTING_WM_CHECK");
        xcb_get_property_reply_t* reply = xcb_get_property_reply(
            connection_, xcb_get_property(connection_, 0, root_, check, XCB_ATOM_WINDOW, 0, 1),
            nullptr);
        const bool runs = reply != nullptr && xcb_get_property_value_length(reply) > 0;
        std::free(reply);
        return runs;
    }

private:
    xcb_atom_t Atom(const char* name) {
        xcb_intern_atom_reply_t* reply = xcb_intern_atom_reply(
            connection_,
            xcb_intern_atom(connection_, 0, static_cast<std::uint16_t>(std::strlen(name)), name),
            nullptr);
        const xcb_atom_t atom = reply != nullptr ? reply->atom : xcb_atom_t{XCB_ATOM_NONE};
        std::free(reply);
        return atom;
    }

    xcb_connection_t* connection_;
    xcb_window_t root_ = XCB_NONE;
    xcb_window_t window_ = XCB_NONE;
    xcb_atom_t clipboard_ = XCB_ATOM_NONE;
};

/// The window after the worked example's sweep, shown on the X server.
struct SweptWindow {
    SweptWindow() : settings(kExampleSettings), form(settings.path()) {
        form.show();
        if (!QTest::qWaitForWindowExposed(&form)) {
            qFatal("the window did not appear");
        }
        form.findChild<QPushButton*>("Button1")->click();
        QTest::qWait(100);  // painted on the server
    }

    QAction& Action(const char* name) { return *form.findChild<QAction*>(name); }

    TempFile settings;
    TForm1 form;
};

}  // namespace

class X11Test : public QObject {
    Q_OBJECT

private slots:

    void opensWhereItShould() {
        SweptWindow window;
        QCOMPARE(window.form.size(), QSize(742, 600));
        OtherClient desktop;
        if (desktop.WindowManagerRuns()) {
            QSKIP("a window manager decides where windows go");
        }
        QCOMPARE(window.form.frameGeometry().topLeft(), QPoint(252, 362));
    }

    void windowCopyIsWhatTheScreenShows() {
        SweptWindow window;
        window.Action("N2").trigger();
        const QImage copied = QGuiApplication::clipboard()->image();
        const QImage shown = window.form.screen()->grabWindow(window.form.winId()).toImage();
        QCOMPARE(copied.size(), QSize(742, 600));
        QCOMPARE(copied.convertToFormat(QImage::Format_RGB32),
                 shown.convertToFormat(QImage::Format_RGB32));
    }

    void copyOwnsTheClipboard() {
        SweptWindow window;
        OtherClient other;
        BoxAnswerer answerer;
        window.Action("N1").trigger();
        QCOMPARE(answerer.boxes.size(), std::size_t{0});
        const xcb_window_t owner = other.ClipboardOwner();
        QVERIFY(owner != XCB_NONE);
        QVERIFY(owner != other.window());
        QCOMPARE(QGuiApplication::clipboard()->image().size(), QSize(742, 337));
    }

    void refusedClipboardShowsTheErrorBox() {
        SweptWindow window;
        window.Action("N1").trigger();  // the program has talked to the server before
        QTest::qWait(20);
        // Another program takes the clipboard after the last event this program has seen: the
        // server refuses this program's older claim.
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
        OtherClient other;
        other.TakeClipboard();
        BoxAnswerer answerer;
        window.Action("N1").trigger();

        QCOMPARE(answerer.boxes.size(), std::size_t{1});
        QCOMPARE(answerer.boxes.front().icon, QMessageBox::Critical);
        QCOMPARE(answerer.boxes.front().text, QString("Cannot open clipboard."));
        QCOMPARE(answerer.boxes.front().title, QString::fromUtf8(modal::texts::kApplicationTitle));
        // The other program keeps the clipboard, and this one goes on.
        QCOMPARE(other.ClipboardOwner(), other.window());
        QVERIFY(window.form.isVisible());
    }

    void responseWindowOfItsOwn() {
        SweptWindow window;
        auto* chart = window.form.findChild<modal::ui::LineChart*>("Chart1");
        const QPointF optimum = chart->Series(0)->at(8);  // alfa = 5
        QTest::mouseDClick(chart->viewport(), Qt::LeftButton, {},
                           chart->PointPosition(0, optimum).toPoint());
        auto* response = window.form.findChild<modal::ui::ResponseWindow*>();
        QVERIFY(response != nullptr);
        QVERIFY(QTest::qWaitForWindowExposed(response));
        QVERIFY(response->winId() != window.form.winId());
        QCOMPARE(response->windowTitle(), QString("Переходный процесс при alfa=5.000"));
        QTest::qWait(100);  // painted on the server
        // The window's top is its chart, as the screen shows it; the lines and the poles' plot
        // lie below.
        const QImage shown = response->screen()->grabWindow(response->winId()).toImage();
        QCOMPARE(shown.size(), modal::ui::ResponseWindow::InitialSize());
        QCOMPARE(shown.copy(response->Chart().geometry()).convertToFormat(QImage::Format_RGB32),
                 response->Chart().RenderPicture().convertToFormat(QImage::Format_RGB32));
        // Closing the main window's last sibling leaves the main window open.
        response->close();
        QTRY_VERIFY(window.form.findChild<modal::ui::ResponseWindow*>() == nullptr);
        QVERIFY(window.form.isVisible());
    }
};

int main(int argc, char** argv) {
    if (qEnvironmentVariableIsEmpty("DISPLAY")) {
        std::puts("SKIP: no X server to talk to (DISPLAY is not set)");
        return kSkipped;
    }
    qputenv("QT_QPA_PLATFORM", "xcb");
    QApplication application(argc, argv);
    X11Test test;
    return QTest::qExec(&test, argc, argv);
}

#include "x11_test.moc"
