/*
 * Checks the image buttons by grabbing what they paint and comparing single pixels. ButtonOnWindow
 * puts a button with a made-up picture on a window of one colour, so each pixel tells whether the
 * picture, a recoloured form of it or the window is showing. Enter, press and release events drive
 * the looks, and the clicks and the tooltip are checked the same way. The last tests use the real
 * main and login windows and compare their buttons with the picture resources they should carry.
 */
#include <gtest/gtest.h>

#include <QEnterEvent>
#include <QMouseEvent>
#include <QSignalSpy>
#include <QTest>
#include <QToolTip>

#include "app/ControlIds.h"
#include "drawing/ColorMatrix.h"
#include "login/LoginView.h"
#include "ui/GdiPlusButton.h"
#include "ui/LoginWindow.h"
#include "ui/MainWindow.h"

namespace nuv {
namespace {

// The window's colour and the two picture colours are all different, so one pixel is enough to
// tell which of them was painted.
constexpr QRgb kWindowColour = 0xFF102030;
constexpr QRgb kPicture = 0xFFC81E3C;  // opaque red of the test picture
constexpr QRgb kHoverPicture = 0xFF00A000;
constexpr QSize kPictureSize(20, 10);
// The test picture's one transparent pixel, where the window shows through.
constexpr QPoint kHole(5, 5);

// The format needs an alpha channel for the hole to be transparent; the rest is filled with one
// opaque colour.
QImage Picture(QRgb colour) {
    QImage picture(kPictureSize, QImage::Format_ARGB32);
    picture.fill(colour);
    picture.setPixel(kHole, 0x00000000);
    return picture;
}

QRgb Opaque(QRgb argb) {
    return argb | 0xFF000000;
}

// A window of one plain colour with an image button at (7, 9).
struct ButtonOnWindow {
    explicit ButtonOnWindow(bool withHoverImage = false) {
        // The colour has to be set before the first painting, because the button keeps the
        // background it found then.
        SetWindowColour(kWindowColour);
        window.resize(80, 60);
        button.SetStandardImage(std::make_unique<CGdiPlusBitmapResource>(Picture(kPicture)));
        if (withHoverImage)
            button.SetHoverImage(std::make_unique<CGdiPlusBitmapResource>(Picture(kHoverPicture)));
        // The button is exactly as large as its picture, so pixel (x, y) of a grab is pixel (x, y)
        // of the picture.
        button.setGeometry(QRect(QPoint(7, 9), kPictureSize));
        window.show();
    }
    void SetWindowColour(QRgb colour) {
        QPalette palette = window.palette();
        palette.setColor(QPalette::Window, QColor::fromRgba(colour));
        window.setPalette(palette);
    }
    // The button as it paints itself now.
    QImage Drawn() { return button.grab().toImage().convertToFormat(QImage::Format_ARGB32); }
    // The event is sent straight to the button, so the real pointer's place plays no part. Point
    // (3, 3) in the button is (10, 12) in the window, as the button sits at (7, 9).
    void Enter() {
        QEnterEvent enter(QPointF(3, 3), QPointF(10, 12), QPointF(10, 12));
        QApplication::sendEvent(&button, &enter);
    }
    void Leave() {
        QEvent leave(QEvent::Leave);
        QApplication::sendEvent(&button, &leave);
    }

    // The window must be declared before the button. Members are destroyed in reverse order, so
    // the button leaves its parent first; the other way round the window would try to delete a
    // child that is not on the heap.
    QWidget window;
    CGdiPlusButton button{QStringLiteral("IP변경"), &window};
};

TEST(GdiPlusButton, EachStateShowsItsLookOverWhatTheWindowShowedUnderIt) {
    ButtonOnWindow w;
    QImage drawn = w.Drawn();
    EXPECT_TRUE(w.button.LooksRendered());
    EXPECT_EQ(w.button.CurrentLook(), ButtonLook::Normal);
    EXPECT_EQ(w.button.sizeHint(), kPictureSize);
    EXPECT_EQ(drawn.pixel(0, 0), kPicture);
    EXPECT_EQ(drawn.pixel(kHole), kWindowColour);

    // Pressed: the picture moves one pixel right and down, uncovering the window's colour.
    QTest::mousePress(&w.button, Qt::LeftButton, {}, QPoint(4, 4));
    drawn = w.Drawn();
    EXPECT_EQ(w.button.CurrentLook(), ButtonLook::Pressed);
    EXPECT_EQ(drawn.pixel(0, 0), kWindowColour);
    EXPECT_EQ(drawn.pixel(1, 1), kPicture);
    // The hole moves along with the picture, from (5, 5) to (6, 6).
    EXPECT_EQ(drawn.pixel(kHole + QPoint(1, 1)), kWindowColour);
    QTest::mouseRelease(&w.button, Qt::LeftButton, {}, QPoint(4, 4));

    // Hover without a hover picture: the standard one brightened.
    w.Enter();
    drawn = w.Drawn();
    EXPECT_EQ(w.button.CurrentLook(), ButtonLook::Hover);
    EXPECT_EQ(drawn.pixel(0, 0), HoverColor(kPicture));
    // Makes sure that brightening changes this colour at all, without which the line above could
    // not tell hover from normal.
    EXPECT_NE(drawn.pixel(0, 0), kPicture);
    EXPECT_EQ(drawn.pixel(kHole), kWindowColour);

    // A press while hovering shows the pressed look.
    QTest::mousePress(&w.button, Qt::LeftButton, {}, QPoint(4, 4));
    // The plain colour at (1, 1) rules out the hover look, which would show it brightened.
    EXPECT_EQ(w.Drawn().pixel(1, 1), kPicture);
    EXPECT_EQ(w.button.CurrentLook(), ButtonLook::Pressed);

    // Show-disabled wins over the press and the hover: the grey picture, alpha kept.
    w.button.SetShowDisabled(true);
    drawn = w.Drawn();
    EXPECT_EQ(w.button.CurrentLook(), ButtonLook::Disabled);
    // Pixel (0, 0) is covered again although the mouse button is still down, so the disabled look
    // is not shifted as the pressed one is.
    EXPECT_EQ(drawn.pixel(0, 0), GreyColor(kPicture));
    EXPECT_EQ(drawn.pixel(kHole), kWindowColour);
    // The press has to end before show-disabled is cleared, or the pressed look would come back.
    QTest::mouseRelease(&w.button, Qt::LeftButton, {}, QPoint(4, 4));

    w.button.SetShowDisabled(false);
    // Without this the button would still count as hovered and return to the brightened picture.
    w.Leave();
    EXPECT_EQ(w.Drawn().pixel(0, 0), kPicture);
    EXPECT_EQ(w.button.CurrentLook(), ButtonLook::Normal);
}

TEST(GdiPlusButton, HoverPictureIsShownAsItIs) {
    ButtonOnWindow w(/*withHoverImage=*/true);
    w.Enter();
    const QImage drawn = w.Drawn();
    // The picture's exact colour: HoverColor is applied only when the standard picture has to
    // stand in for a hover picture.
    EXPECT_EQ(drawn.pixel(0, 0), kHoverPicture);
    EXPECT_EQ(drawn.pixel(kHole), kWindowColour);
}

TEST(GdiPlusButton, LaterChangesOfTheWindowBackgroundAreNotTakenOver) {
    ButtonOnWindow w;
    // This first painting is what fixes the background, so it has to come before the colour
    // change.
    EXPECT_EQ(w.Drawn().pixel(kHole), kWindowColour);
    w.SetWindowColour(0xFFFFFFFF);
    // Even an explicit repaint leaves the old colour in the hole instead of white.
    w.button.update();
    EXPECT_EQ(w.Drawn().pixel(kHole), kWindowColour);
}

TEST(GdiPlusButton, WithoutAStandardPictureNothingOfItsOwnIsDrawn) {
    QWidget window;
    window.resize(80, 60);
    CGdiPlusButton button(QStringLiteral("옵션"), &window);
    // A hover picture alone is not enough for the looks to be rendered.
    button.SetHoverImage(std::make_unique<CGdiPlusBitmapResource>(Picture(kHoverPicture)));
    button.setGeometry(0, 0, 20, 10);
    window.show();
    const QImage drawn = button.grab().toImage().convertToFormat(QImage::Format_ARGB32);
    EXPECT_FALSE(button.LooksRendered());
    // The whole area is searched, and alpha is forced to opaque first so that the colour would be
    // recognised at any transparency.
    for (int y = 0; y < drawn.height(); ++y)
        for (int x = 0; x < drawn.width(); ++x)
            ASSERT_NE(Opaque(drawn.pixel(x, y)), kHoverPicture) << x << "," << y;
    // The picture of a missing resource is no picture either.
    EXPECT_FALSE(button.LoadImages(99999));
}

TEST(GdiPlusButton, DoubleClickCountsAsTwoClicks) {
    ButtonOnWindow w;
    QSignalSpy clicks(&w.button, &QPushButton::clicked);
    // The order a double click arrives in: press, release, double click, release.
    const QPointF at(4, 4);
    const QPointF global = w.button.mapToGlobal(at);
    // Qt delivers the second press as MouseButtonDblClick, so the count reaches two only if the
    // button treats that event as a press as well.
    for (QEvent::Type type : {QEvent::MouseButtonPress, QEvent::MouseButtonRelease,
                              QEvent::MouseButtonDblClick, QEvent::MouseButtonRelease}) {
        const bool up = type == QEvent::MouseButtonRelease;
        // The buttons argument is the state after the event, so a release reports none held while
        // a press reports the left one.
        QMouseEvent event(type, at, global, Qt::LeftButton, up ? Qt::NoButton : Qt::LeftButton,
                          Qt::NoModifier);
        QApplication::sendEvent(&w.button, &event);
    }
    EXPECT_EQ(clicks.count(), 2);
}

TEST(GdiPlusButton, TipAppearsOnlyAfterThePointerRestsAndGoesWithIt) {
    ButtonOnWindow w;
    const QString tip = QStringLiteral("연결이 안되는 이유를 알아볼까요?");
    w.button.SetTooltipText(tip);
    w.Enter();
    // Stops well short of the full delay, so a slow timer does not make the tip's absence a matter
    // of luck.
    QTest::qWait(CGdiPlusButton::kTooltipDelayMs * 3 / 4);
    EXPECT_FALSE(QToolTip::isVisible());
    QTRY_VERIFY_WITH_TIMEOUT(QToolTip::isVisible(), CGdiPlusButton::kTooltipDelayMs * 2);
    EXPECT_EQ(QToolTip::text(), tip);
    w.Leave();
    // QToolTip is shared by the whole application, so the first tip must be gone before the silent
    // one can be checked.
    QTRY_VERIFY_WITH_TIMEOUT(!QToolTip::isVisible(), 1000);  // tips fade out

    // A silent tip never shows.
    w.button.SetTooltipText(tip, /*activate=*/false);
    w.Enter();
    // Waits past the delay with some room, so a tip that was wrongly started would have appeared
    // by now.
    QTest::qWait(CGdiPlusButton::kTooltipDelayMs + 300);
    EXPECT_FALSE(QToolTip::isVisible());
    w.Leave();
}

// A pixel well inside a picture, away from its rounded corners and border.
constexpr QPoint kInside(6, 6);

TEST(MainWindow, SwitchButtonIsGreyWhileTheLogicDisablesIt) {
    MainWindow window;
    window.show();
    // The cast gives null both for a missing control and for one of another class, and the
    // assertion stops the test before it is used.
    auto* button = qobject_cast<CGdiPlusButton*>(window.Control(ids::kSwitchIpButton));
    ASSERT_NE(button, nullptr);
    CGdiPlusBitmapResource picture;
    ASSERT_TRUE(picture.Load(199));
    // The expected colour is read from the resource, so the test does not depend on what the
    // picture looks like.
    const QRgb colour = picture.Image().pixel(kInside);
    // Each call grabs the button anew, so the result follows its present state.
    auto drawn = [&] { return button->grab().toImage().pixel(kInside); };

    EXPECT_EQ(drawn(), colour);
    // The change goes through the window, as the logic makes it: for this control Enable must
    // switch both the widget's enabled state and its grey look.
    window.Enable(ids::kSwitchIpButton, false);
    EXPECT_TRUE(button->ShowDisabled());
    EXPECT_FALSE(button->isEnabled());
    EXPECT_EQ(drawn(), GreyColor(colour));
    window.Enable(ids::kSwitchIpButton, true);
    EXPECT_FALSE(button->ShowDisabled());
    EXPECT_EQ(drawn(), colour);

    // Other image buttons keep their colours while disabled.
    window.Enable(ids::kMemoButton, false);
    EXPECT_FALSE(qobject_cast<CGdiPlusButton*>(window.Control(ids::kMemoButton))->ShowDisabled());
}

TEST(ImageButtons, EveryImageButtonOfBothWindowsHasItsPicture) {
    MainWindow main;
    LoginWindow login({});
    main.show();
    login.show();
    // Each control is paired with the number of its picture resource. The two kOptionsButton
    // entries are different ids from different namespaces, with pictures 204 and 193.
    const std::pair<QWidget*, int> buttons[] = {
        {main.Control(ids::kSwitchIpButton), 199},
        {main.Control(ids::kOptionsButton), 204},
        {main.Control(ids::kPurchaseButton), 196},
        {main.Control(ids::kInquiryButton), 197},
        {main.Control(ids::kLogoutButton), 205},
        {main.Control(ids::kMemoButton), 233},
        {main.Control(ids::kBadIpReportButton), 237},
        {main.Control(ids::kPrivateBrowserButton), 235},
        {login.Control(login_ids::kLoginButton), 189},
        {login.Control(login_ids::kRegisterButton), 190},
        {login.Control(login_ids::kLostPasswordButton), 194},
        {login.Control(login_ids::kLineCheckButton), 191},
        {login.Control(login_ids::kHelpBoardButton), 192},
        {login.Control(login_ids::kOptionsButton), 193},
    };
    for (const auto& [control, image] : buttons) {
        auto* button = qobject_cast<CGdiPlusButton*>(control);
        // The resource number is printed on failure, since it identifies the entry of the table.
        ASSERT_NE(button, nullptr) << image;
        CGdiPlusBitmapResource picture;
        ASSERT_TRUE(picture.Load(image)) << image;
        // With equal sizes the picture is neither scaled nor cut, which the pixel comparison below
        // relies on.
        EXPECT_EQ(button->size(), picture.Image().size()) << image;
        EXPECT_EQ(button->grab().toImage().pixel(kInside), picture.Image().pixel(kInside)) << image;
    }
}

}  // namespace
}  // namespace nuv
