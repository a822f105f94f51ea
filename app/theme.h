// SPDX-License-Identifier: AGPL-3.0-or-later
#pragma once
// The program's one theme, "solar": a dark palette, the colour roles that
// buttons and labels take, and the style applied to every window.

class QApplication;
class QPalette;
class QString;
class QWidget;

namespace lexavo::app {

// The palette of the theme.
namespace solar {
inline constexpr const char primary[] = "#bc951a";
inline constexpr const char secondary[] = "#94a2a4";
inline constexpr const char success[] = "#44aca4";
inline constexpr const char info[] = "#3f98d7";
inline constexpr const char warning[] = "#d05e2f";
inline constexpr const char danger[] = "#d95092";
inline constexpr const char light[] = "#A9BDBD";
inline constexpr const char dark[] = "#073642";
inline constexpr const char bg[] = "#002B36";
inline constexpr const char fg[] = "#ffffff";
inline constexpr const char selectbg[] = "#0b5162";
inline constexpr const char selectfg[] = "#ffffff";
inline constexpr const char border[] = "#00252e";
inline constexpr const char inputfg[] = "#A9BDBD";
inline constexpr const char inputbg[] = "#073642";
inline constexpr const char active[] = "#002730";
}  // namespace solar

// The colour roles a button or a label can take.
enum class ColorRole { primary, secondary, success, info, warning, danger, light, dark };

// The role's name as written above ("primary", ...).
[[nodiscard]] const char* color_role_name(ColorRole role);

// Gives `widget` a colour role: a button is filled with the role's colour and
// writes in `selectfg`; a label writes in the role's colour on `bg`. A button
// without a role is a `primary` one. Takes effect at once, also on a shown widget.
void set_color_role(QWidget* widget, ColorRole role);

// The style sheet and palette of the theme.
[[nodiscard]] QString solar_style_sheet();
[[nodiscard]] QPalette solar_palette();

// Applies the theme to the whole application, so every window of the program
// takes it, sets the default font (use_default_font), and maps the font
// families "Arial" and "Consolas" to installed stand-ins where they are
// missing. Call once, right after the application
// object is created.
void apply_theme(QApplication& app);

}  // namespace lexavo::app
