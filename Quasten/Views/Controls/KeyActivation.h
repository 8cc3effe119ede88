#pragma once

class QAbstractButton;
class QKeyEvent;

// One key handling for every button of ours: Return and Enter press a focused button as Space
// does. Qt's buttons take only Space; a push button takes Return only as a dialog's default, and a
// default button is also pressed by Return in any text field of its dialog, which the sheets and
// the settings window keep off. Space stays Qt's own (pressed on key down, clicked on release).
namespace KeyActivation {

// Makes Return and Enter click `button` while it has the focus and is enabled.
void install(QAbstractButton *button);

// Return or Enter without a modifier other than the keypad's.
bool isActivationKey(const QKeyEvent &event);

} // namespace KeyActivation
