// SPDX-License-Identifier: AGPL-3.0-or-later
// The "solar" theme: colour roles as drawn, the theme on every window of the
// program, and the stand-ins for the font families the windows ask for. The
// colours are the theme's palette, written out here as the user sees them.

#include "theme.h"

#include <QApplication>
#include <QDialog>
#include <QFontInfo>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QtTest>

#include "pixel_test_util.h"

using namespace lexavo::app;

// Applies the theme once to the whole application, then grabs widgets as images and checks the
// pixels rather than the style settings. The colour that fills most of an image is taken as its
// background, and the text colour only has to occur somewhere in it. Font checks ask Qt which font
// it really matched. The metatype lets the data tables carry a ColorRole through QFETCH.
Q_DECLARE_METATYPE(ColorRole)

namespace {

// The colour most pixels of the image have.
QRgb dominant(const QImage& image) {
    QHash<QRgb, int> counts;
    for (int y = 0; y < image.height(); ++y) {
        // Forcing the alpha byte to 0xff makes pixels comparable with QColor::rgb(), which is
        // opaque, whatever alpha the image format reports.
        for (int x = 0; x < image.width(); ++x) ++counts[image.pixel(x, y) | 0xff000000u];
    }
    QRgb best = 0;
    // Starting below zero lets the first entry win; an image without pixels leaves the result at
    // 0. Equal counts are settled by hash order, so callers need a clear majority.
    int most = -1;
    for (auto it = counts.cbegin(); it != counts.cend(); ++it) {
        if (it.value() > most) {
            most = it.value();
            best = it.key();
        }
    }
    return best;
}

// The match is exact. Smoothed glyph edges are blends of text and background, so a text colour is
// found only if at least one pixel is fully covered by a stroke.
bool has_colour(const QImage& image, QColor colour) {
    for (int y = 0; y < image.height(); ++y) {
        for (int x = 0; x < image.width(); ++x) {
            if ((image.pixel(x, y) | 0xff000000u) == colour.rgb()) return true;
        }
    }
    return false;
}

// Whether some pixel of the image has nearly `colour`: drawn in it over
// `background`, a thin stroke may have no pixel of the full colour.
bool has_colour_over(const QImage& image, QColor colour, QColor background) {
    return lexavo::testing::has_pixel_near(
        image, image.rect(), colour, lexavo::testing::colour_distance(colour, background) / 4);
}

// The palette's colours that these tests look for besides the roles'.
constexpr const char bg[] = "#002b36";
constexpr const char selectbg[] = "#0b5162";
constexpr const char selectfg[] = "#ffffff";
constexpr const char inputfg[] = "#a9bdbd";
constexpr const char inputbg[] = "#073642";

}  // namespace

class ThemeTest : public QObject {
    Q_OBJECT

private slots:
    // Qt Test calls this once before the first test. The cast holds because QTEST_MAIN creates a
    // QApplication.
    void initTestCase() { apply_theme(*static_cast<QApplication*>(QCoreApplication::instance())); }

    void roles_data() {
        QTest::addColumn<ColorRole>("role");
        QTest::addColumn<QString>("colour");
        QTest::newRow("primary") << ColorRole::primary << "#bc951a";
        QTest::newRow("secondary") << ColorRole::secondary << "#94a2a4";
        QTest::newRow("success") << ColorRole::success << "#44aca4";
        QTest::newRow("info") << ColorRole::info << "#3f98d7";
        QTest::newRow("warning") << ColorRole::warning << "#d05e2f";
        QTest::newRow("danger") << ColorRole::danger << "#d95092";
        QTest::newRow("light") << ColorRole::light << "#a9bdbd";
        QTest::newRow("dark") << ColorRole::dark << "#073642";
    }

    void roles() {
        QFETCH(ColorRole, role);
        QFETCH(QString, colour);

        QWidget window;
        auto* button = new QPushButton(QStringLiteral("Кнопка"), &window);
        auto* label = new QLabel(QStringLiteral("Надпись"), &window);
        label->move(0, 60);
        set_color_role(button, role);
        set_color_role(label, role);
        window.show();
        QVERIFY(QTest::qWaitForWindowExposed(&window));
        // A button is filled with its role's colour and writes in white.
        const QImage face = button->grab().toImage();
        QCOMPARE(QColor(dominant(face)).name(), colour);
        QVERIFY(has_colour(face, QColor(selectfg)));
        // A label writes in its role's colour on the background.
        const QImage text = label->grab().toImage();
        QCOMPARE(QColor(dominant(text)).name(), QColor(bg).name());
        QVERIFY(has_colour(text, QColor(colour)));
    }

    void a_role_set_on_a_shown_widget_takes_effect() {
        QPushButton button(QStringLiteral("Кнопка"));
        button.show();
        QVERIFY(QTest::qWaitForWindowExposed(&button));
        QCOMPARE(QColor(dominant(button.grab().toImage())).name(), QStringLiteral("#bc951a"));
        set_color_role(&button, ColorRole::danger);
        QCOMPARE(QColor(dominant(button.grab().toImage())).name(), QStringLiteral("#d95092"));
    }

    void every_window_takes_the_theme() {
        QDialog dialog;
        auto* entry = new QLineEdit(QStringLiteral("текст"), &dialog);
        auto* selected = new QLineEdit(QStringLiteral("выделено"), &dialog);
        dialog.resize(200, 100);
        entry->move(10, 10);
        selected->move(10, 50);
        selected->selectAll();
        dialog.show();
        QVERIFY(QTest::qWaitForWindowExposed(&dialog));
        QCOMPARE(QColor(dominant(dialog.grab().toImage())).name(), QColor(bg).name());
        const QImage field = entry->grab().toImage();
        QCOMPARE(QColor(dominant(field)).name(), QColor(inputbg).name());
        QVERIFY(has_colour_over(field, QColor(inputfg), QColor(inputbg)));
        // Selected text: white on the selection's background.
        const QImage selection = selected->grab().toImage();
        QVERIFY(has_colour(selection, QColor(selectbg)));
        QVERIFY(has_colour_over(selection, QColor(selectfg), QColor(selectbg)));
    }

    void font_families_have_stand_ins_data() {
        QTest::addColumn<QString>("family");
        QTest::addColumn<QString>("stand_in");
        QTest::addColumn<bool>("fixed_pitch");
        QTest::newRow("Arial") << "Arial"
                               << "Liberation Sans" << false;
        QTest::newRow("Consolas") << "Consolas"
                                  << "DejaVu Sans Mono" << true;
    }

    void font_families_have_stand_ins() {
        QFETCH(QString, family);
        QFETCH(QString, stand_in);
        QFETCH(bool, fixed_pitch);
        // QFontInfo describes the font that was matched, whereas QFont::family() would only repeat
        // the name asked for.
        const QFontInfo info(QFont(family, 10));
        QVERIFY2(info.family() == family || info.family() == stand_in, qPrintable(info.family()));
        QCOMPARE(info.fixedPitch(), fixed_pitch);
        // Cyrillic is drawn with the family itself, not a fallback.
        QVERIFY(QFontMetrics(QFont(family, 10)).inFont(QChar(0x0416)));
    }
};

QTEST_MAIN(ThemeTest)
#include "theme_test.moc"
