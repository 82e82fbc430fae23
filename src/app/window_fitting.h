#pragma once

class QLineEdit;
class QWidget;

namespace lumo {

// Fits the designed controls of `window` to their captions in the font they got: labels size to
// their text, as the design's auto-sized labels do; a check box or button whose caption is wider
// than its designed width grows to the right as far as its line allows, and a check box caption
// that still does not fit is set a little tighter. `except` is left alone.
void fitControlsToCaptions(QWidget *window, const QWidget *except);
// Masks `edit` with "●" whatever the platform's password character is.
void maskWithDots(QLineEdit *edit);
// A window partly outside every screen (a monitor gone, another scale) is moved inside the
// nearest screen's available area, keeping its size. With its frame once shown; before, the
// frame is not known yet and the client area counts.
void keepOnScreen(QWidget *window);

} // namespace lumo
