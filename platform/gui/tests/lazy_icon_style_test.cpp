#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QLibraryInfo>
#include <QMainWindow>
#include <QMenuBar>
#include <QPainter>
#include <QStyle>
#include <QWidget>
#include <cstdlib>
#include <memory>
#include <string>

#include "platform/gui/application.h"
#include "platform/gui/lazy_icon_style.h"

namespace {

// The program's own application object, as the programs make it; a scale
// applies when the process has none yet.
plat::gui::Application& App(const char* scale = "1") {
    static int argc = 1;
    static char name[] = "lazy_icon_style_test";
    static char* argv[] = {name, nullptr};
    setenv("QT_QPA_PLATFORM", "offscreen", 0);
    if (!QApplication::instance()) setenv("QT_SCALE_FACTOR", scale, 1);
    // Kept to the end of the process: Qt's objects end before the statics.
    static auto* app = new plat::gui::Application(argc, argv, "lazy_icon_style_test");
    return *app;
}

bool ImagePluginLoaded() {
    QFile maps("/proc/self/maps");
    return maps.open(QIODevice::ReadOnly) && maps.readAll().contains("/imageformats/");
}

bool ImagePluginsInstalled() {
    const QDir folder(QLibraryInfo::path(QLibraryInfo::PluginsPath) + "/imageformats");
    return !folder.entryList({"*.so"}, QDir::Files).isEmpty();
}

// A suite of its own, so its process has read no picture before.
TEST(LazyIconStyleFirstWindow, AWindowWithAMenuBarShowsWithoutLoadingAnImagePlugin) {
    App();
    if (!ImagePluginsInstalled()) GTEST_SKIP() << "no image plugin is installed";
    ASSERT_FALSE(ImagePluginLoaded());
    {
        QMainWindow window;
        window.menuBar()->addMenu("&File")->addAction("E&xit");
        window.show();
        QApplication::processEvents();
        EXPECT_FALSE(ImagePluginLoaded()) << "the menu bar's overflow icon was read before it was drawn";
        // Narrower than its menus, the bar shows and draws the icon.
        window.menuBar()->addMenu("A long menu title that does not fit");
        window.resize(60, 200);
        QApplication::processEvents();
        EXPECT_FALSE(window.grab().isNull());
    }
    EXPECT_TRUE(ImagePluginLoaded()) << "the icon was never made: the bar drew nothing for it";
}

// Every question asked of a standard icon gets the platform style's answer.
void ExpectTheBaseStylesAnswers() {
    QStyle* style = QApplication::style();
    auto* lazy = dynamic_cast<plat::gui::LazyIconStyle*>(style);
    ASSERT_NE(lazy, nullptr) << "the application's style is " << style->metaObject()->className();
    QStyle* base = lazy->baseStyle();
    for (const QStyle::StandardPixmap which :
         {QStyle::SP_ToolBarHorizontalExtensionButton, QStyle::SP_MessageBoxWarning, QStyle::SP_MessageBoxQuestion,
          QStyle::SP_DialogOkButton, QStyle::SP_ArrowBack, QStyle::SP_TitleBarCloseButton, QStyle::SP_CustomBase}) {
        SCOPED_TRACE(which);
        const QIcon made = style->standardIcon(which);
        const QIcon own = base->standardIcon(which);
        EXPECT_EQ(made.isNull(), own.isNull());
        EXPECT_EQ(made.availableSizes(), own.availableSizes());
        for (const QSize size : {QSize(16, 16), QSize(32, 32), QSize(48, 20), QSize(7, 300)}) {
            SCOPED_TRACE(std::to_string(size.width()) + "x" + std::to_string(size.height()));
            EXPECT_EQ(made.actualSize(size), own.actualSize(size));
            EXPECT_EQ(made.actualSize(size, QIcon::Selected, QIcon::On), own.actualSize(size, QIcon::Selected, QIcon::On));
            EXPECT_EQ(made.pixmap(size).toImage(), own.pixmap(size).toImage());
            EXPECT_EQ(made.pixmap(size).devicePixelRatio(), own.pixmap(size).devicePixelRatio());
            EXPECT_EQ(made.pixmap(size, QIcon::Disabled).toImage(), own.pixmap(size, QIcon::Disabled).toImage());
            EXPECT_EQ(made.pixmap(size, 2.0).toImage(), own.pixmap(size, 2.0).toImage());
            EXPECT_EQ(made.pixmap(size, 1.5).devicePixelRatio(), own.pixmap(size, 1.5).devicePixelRatio());
            // Drawn into a widget's rectangle, on the screen's ratio.
            QImage drawnMade(96, 96, QImage::Format_ARGB32_Premultiplied);
            drawnMade.setDevicePixelRatio(qApp->devicePixelRatio());
            QImage drawnOwn = drawnMade;
            drawnMade.fill(Qt::transparent);
            drawnOwn.fill(Qt::transparent);
            {
                QPainter painter(&drawnMade);
                made.paint(&painter, QRect(QPoint(2, 3), size.boundedTo(QSize(40, 40))));
            }
            {
                QPainter painter(&drawnOwn);
                own.paint(&painter, QRect(QPoint(2, 3), size.boundedTo(QSize(40, 40))));
            }
            EXPECT_EQ(drawnMade, drawnOwn);
        }
    }
}

TEST(LazyIconStyle, StandardIconsAnswerAsThePlatformStylesOwn) {
    App();
    ExpectTheBaseStylesAnswers();
}

// On a screen of twice the pixels, as a user's scaled desktop has it.
TEST(LazyIconStyleScaled, StandardIconsAnswerAsThePlatformStylesOwn) {
    App("2");
    if (qApp->devicePixelRatio() != 2) GTEST_SKIP() << "the process's application was made unscaled; run the suite alone";
    ExpectTheBaseStylesAnswers();
}

// An icon asked for by a widget is drawn after the widget is gone; copies
// draw the same.
TEST(LazyIconStyle, AnIconOutlivesTheWidgetThatAskedForIt) {
    App();
    auto asker = std::make_unique<QWidget>();
    const QIcon icon = QApplication::style()->standardIcon(QStyle::SP_MessageBoxCritical, nullptr, asker.get());
    asker.reset();
    QIcon copy = icon;
    copy.detach();
    const QImage drawn = icon.pixmap(32, 32).toImage();
    EXPECT_FALSE(drawn.isNull());
    EXPECT_EQ(copy.pixmap(32, 32).toImage(), drawn);
    EXPECT_EQ(drawn, QApplication::style()->standardIcon(QStyle::SP_MessageBoxCritical).pixmap(32, 32).toImage());
}

}  // namespace
