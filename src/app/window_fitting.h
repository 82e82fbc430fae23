#pragma once

#include <QStringList>
#include <QStringView>
#include <optional>

class QFont;
class QFontMetricsF;
class QLabel;
class QLineEdit;
class QSize;
class QString;
class QWidget;

namespace lumo {

// `font` asking only for the families of its list that this system has, in the same order: a
// family the system lacks is passed over for the next one whatever script is shown, so the text
// looks the same, yet Qt looks up that family's fallback fonts for every script it meets (a
// fontconfig search each, a seventh of the whole start on Linux). A list of which the system has
// none is left as it is, to the system's own choice.
QFont withInstalledFamilies(const QFont &font);
// The families of `wanted` that `installed` holds, in their order: `installed` as Qt lists the
// system's families, where a family that more than one foundry makes is named once for each, as
// "Family [Foundry]". Names match whatever their case.
QStringList installedFamilies(const QStringList &wanted, const QStringList &installed);
// Fits the designed controls of `window` to their captions in the font they got: labels size to
// their text, as the design's auto-sized labels do; a check box or button whose caption is wider
// than its designed width grows to the right as far as its line allows, and a check box caption
// that still does not fit is set a little tighter. `except` is left alone. A control the window
// does not show yet is fitted when it is first shown, before its first paint.
void fitControlsToCaptions(QWidget *window, const QWidget *except);
// The width of `text` on one line summed from its characters' own advances, without shaping it
// (which the fitting would otherwise do once more than the paint): for the scripts that keep
// their advances on a line, shaping changes only what kerning moves. Nothing for text that
// shaping may change more (other scripts, marks, controls, tabs, a mnemonic's &).
std::optional<int> unshapedWidth(const QFontMetricsF &metrics, QStringView text);
// What a width summed so may still be short of the shaped one: kerning's own room.
int kerningRoom(int width);
// The size QLabel::sizeHint() gives `label`, as its fitting measures it.
QSize labelSizeHint(const QLabel *label);
// Shows `text` on the one line of `label`, cut with "…" where it is wider than the label; the
// whole text is then the label's tool tip.
void showElided(QLabel *label, const QString &text);
// Masks `edit` with "●" whatever the platform's password character is.
void maskWithDots(QLineEdit *edit);
// A window partly outside every screen (a monitor gone, another scale) is moved inside the
// nearest screen's available area, keeping its size. With its frame once shown; before, the
// frame is not known yet and the client area counts.
void keepOnScreen(QWidget *window);
// Centres the window, frame included, in the primary screen's available area. Along a side on
// which the frame is larger than the area (a high scale on a small screen), its left or top edge
// goes to the area's edge instead: the title bar and its buttons stay on the screen.
void centreOnScreen(QWidget *window);

} // namespace lumo
