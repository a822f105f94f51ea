// SPDX-License-Identifier: AGPL-3.0-or-later
// The "solar" theme: a Qt style sheet and palette built from its colours.

#include "theme.h"

#include <QApplication>
#include <QColor>
#include <QFont>
#include <QFontDatabase>
#include <QPalette>
#include <QString>
#include <QStyle>
#include <QStyleFactory>
#include <QWidget>

#include "default_font.h"

namespace lexavo::app {
namespace {

// Keeps the theme's colours in one table and turns them into a Qt style sheet and a palette.
// apply_theme is the entry point: it sets fonts, then the style, then the palette, then the sheet.
// The sheet has one button rule set and one label rule for each row of the table, selected by a
// dynamic property on the widget. set_color_role writes that same property, so property name and
// role names must agree between the two; both take them from the constants here.
struct RoleColor {
    ColorRole role;
    const char* name;
    const char* colour;
};

// Needs a row for every ColorRole: entry_of finds a row by its role, and the style sheet writes
// rules row by row. The order matters only for the first row, which is the fallback.
constexpr RoleColor role_colors[] = {
    {ColorRole::primary, "primary", solar::primary},
    {ColorRole::secondary, "secondary", solar::secondary},
    {ColorRole::success, "success", solar::success},
    {ColorRole::info, "info", solar::info},
    {ColorRole::warning, "warning", solar::warning},
    {ColorRole::danger, "danger", solar::danger},
    {ColorRole::light, "light", solar::light},
    {ColorRole::dark, "dark", solar::dark},
};

// Used both as the property set on a widget and as the attribute in the sheet's selectors; if the
// two differed, no role rule would match.
constexpr const char role_property[] = "color_role";

// Linear search over the table. A role without a row gets the first one, primary, so the result
// always refers to a static entry and callers need no check.
const RoleColor& entry_of(ColorRole role) {
    for (const auto& e : role_colors) {
        if (e.role == role) return e;
    }
    return role_colors[0];
}

// Factor is a percentage of brightness around 100. From 100 up it goes to lighter() as it is;
// below, darker() wants a divisor above 100, so 80 becomes darker(120). For primary "#bc951a",
// with HSV value 188, 115 gives about 216 and 80 gives about 157, which is 188 / 1.2 and not 188 *
// 0.8.
QString shade(const char* colour, int factor) {
    QColor c(colour);
    return (factor >= 100 ? c.lighter(factor) : c.darker(200 - factor)).name();
}

// Family names the program's windows ask for, and what stands in for them
// where they are not installed.
struct FontStandIn {
    const char* family;
    const char* stand_in;
};
// Checked one by one in apply_theme; a pair is used only when its first family is not installed.
constexpr FontStandIn font_stand_ins[] = {
    {"Arial", "Liberation Sans"},
    {"Consolas", "DejaVu Sans Mono"},
};

}  // namespace

// Points to a string literal, so the caller may keep it and must not free it.
const char* color_role_name(ColorRole role) { return entry_of(role).name; }

// Stores the role as a string property, which the selectors of solar_style_sheet compare with the
// same name. The widget must not be null. Calling it again replaces the earlier role.
void set_color_role(QWidget* widget, ColorRole role) {
    widget->setProperty(role_property, QString::fromLatin1(color_role_name(role)));
    // A style sheet reads dynamic properties only when it polishes the widget.
    widget->style()->unpolish(widget);
    widget->style()->polish(widget);
    widget->update();
}

// Builds the sheet in two parts: fixed rules for the common widgets, then generated rules for
// buttons and labels. In the fixed part the markers are %1 bg, %2 fg, %3 inputbg, %4 selectbg, %5
// inputfg, %6 border, %7 selectfg and %8 primary, so the order of the arguments must follow the
// numbers.
QString solar_style_sheet() {
    // The QWidget rule has to stay first: it matches every widget, and between type selectors of
    // equal weight the later rule wins.
    QString sheet =
        QStringLiteral(
            "QWidget { background-color: %1; color: %2; }\n"
            // A size grip lies over the corner of a dialog's last button.
            "QSizeGrip { background: none; }\n"
            "QToolTip { background-color: %3; color: %2; border: 1px solid %4; }\n"
            "QGroupBox { border: 1px solid %4; margin-top: 0.7em; padding-top: 0.3em; }\n"
            "QGroupBox::title { subcontrol-origin: margin; subcontrol-position: top left;"
            " left: 8px; padding: 0 3px; color: %2; }\n"
            "QLabel { background-color: %1; color: %2; }\n"
            "QLineEdit, QTextEdit, QPlainTextEdit { color: %5; background-color: %3;"
            " border: 1px solid %6; selection-background-color: %4; selection-color: %7; }\n"
            "QLineEdit:focus, QTextEdit:focus, QPlainTextEdit:focus { border: 1px solid %4; }\n"
            "QLineEdit { padding: 3px 4px; }\n"
            "QProgressBar { background-color: %3; border: 1px solid %6; max-height: 12px;"
            " min-height: 12px; }\n"
            "QProgressBar::chunk { background-color: %8; }\n"
            "QScrollBar:vertical { background: %3; width: 14px; margin: 0; border: none; }\n"
            "QScrollBar::handle:vertical { background: %4; min-height: 24px; margin: 2px; }\n"
            "QScrollBar:horizontal { background: %3; height: 14px; margin: 0; border: none; }\n"
            "QScrollBar::handle:horizontal { background: %4; min-width: 24px; margin: 2px; }\n"
            "QScrollBar::add-line, QScrollBar::sub-line { width: 0; height: 0; }\n"
            "QScrollBar::add-page, QScrollBar::sub-page { background: none; }\n"
            "QMenu { background-color: %3; color: %2; border: 1px solid %4; }\n"
            "QMenu::item { padding: 4px 20px; }\n"
            "QMenu::item:selected { background-color: %4; color: %7; }\n")
            .arg(solar::bg, solar::fg, solar::inputbg, solar::selectbg, solar::inputfg,
                 solar::border, solar::selectfg, solar::primary);

    // Buttons: filled with their role's colour (primary without one), text in
    // selectfg; lighter under the pointer, darker while pressed.
    auto button = [](const QString& selector, const char* colour) {
        // The order of the states matters. A pressed button is usually also under the pointer and
        // matches both rules with equal weight, so :pressed must follow :hover to show. Disabled
        // buttons look the same in every role.
        return QStringLiteral(
                   "%1 { background-color: %2; color: %3; border: none; padding: 6px 14px; }\n"
                   "%1:hover { background-color: %4; }\n"
                   "%1:pressed { background-color: %5; }\n"
                   "%1:disabled { background-color: %6; color: %7; }\n")
            .arg(selector, colour, solar::selectfg, shade(colour, 115), shade(colour, 80),
                 solar::active, solar::secondary);
    };
    // The rule for buttons without a role; the attribute selectors below are more specific and
    // override it.
    sheet += button(QStringLiteral("QPushButton"), solar::primary);
    for (const auto& e : role_colors) {
        sheet +=
            button(QStringLiteral("QPushButton[%1=\"%2\"]").arg(role_property, e.name), e.colour);
        // For danger this gives QLabel[color_role="danger"] { color: #d95092; background-color:
        // #002B36; }.
        sheet += QStringLiteral("QLabel[%1=\"%2\"] { color: %3; background-color: %4; }\n")
                     .arg(role_property, e.name, e.colour, solar::bg);
    }
    return sheet;
}

// Covers what the style sheet does not draw, with the same colour pairs where both apply. setColor
// without a group sets the active, inactive and disabled groups together.
QPalette solar_palette() {
    QPalette p;
    const QColor bg(solar::bg), fg(solar::fg), input_bg(solar::inputbg), input_fg(solar::inputfg),
        select_bg(solar::selectbg), select_fg(solar::selectfg);
    p.setColor(QPalette::Window, bg);
    p.setColor(QPalette::WindowText, fg);
    p.setColor(QPalette::Base, input_bg);
    p.setColor(QPalette::AlternateBase, QColor(solar::active));
    p.setColor(QPalette::Text, input_fg);
    p.setColor(QPalette::PlaceholderText, QColor(solar::secondary));
    p.setColor(QPalette::Button, QColor(solar::primary));
    p.setColor(QPalette::ButtonText, select_fg);
    p.setColor(QPalette::BrightText, fg);
    p.setColor(QPalette::Highlight, select_bg);
    p.setColor(QPalette::HighlightedText, select_fg);
    p.setColor(QPalette::ToolTipBase, input_bg);
    p.setColor(QPalette::ToolTipText, fg);
    p.setColor(QPalette::Link, QColor(solar::info));
    // The bevel shades, from which a style draws raised and sunken edges, kept within the theme's
    // dark tones.
    p.setColor(QPalette::Light, QColor(solar::selectbg));
    p.setColor(QPalette::Midlight, QColor(solar::selectbg));
    p.setColor(QPalette::Mid, QColor(solar::border));
    p.setColor(QPalette::Dark, QColor(solar::border));
    p.setColor(QPalette::Shadow, QColor(solar::active));
    // Must come after the calls above, which also set the disabled group and would overwrite these
    // greyed texts.
    p.setColor(QPalette::Disabled, QPalette::Text, QColor(solar::secondary));
    p.setColor(QPalette::Disabled, QPalette::WindowText, QColor(solar::secondary));
    p.setColor(QPalette::Disabled, QPalette::ButtonText, QColor(solar::secondary));
    return p;
}

// Needs the application object, since the font database and the style work through it. If Fusion
// cannot be created, the current style stays and the palette and sheet are still applied.
void apply_theme(QApplication& app) {
    use_default_font(app);
    for (const auto& f : font_stand_ins) {
        // An installed family is left alone; the substitution is added only for a missing one.
        if (!QFontDatabase::hasFamily(QString::fromLatin1(f.family))) {
            QFont::insertSubstitution(QString::fromLatin1(f.family),
                                      QString::fromLatin1(f.stand_in));
        }
    }
    // Fusion draws the same on every platform and follows the palette, so
    // what the style sheet leaves alone (dialogs, message boxes) is dark too.
    if (QStyle* fusion = QStyleFactory::create(QStringLiteral("Fusion"))) app.setStyle(fusion);
    // After setStyle, because changing the application's style can reset its palette.
    app.setPalette(solar_palette());
    app.setStyleSheet(solar_style_sheet());
}

}  // namespace lexavo::app
