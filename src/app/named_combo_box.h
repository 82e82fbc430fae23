#pragma once

#include <QComboBox>

namespace lumo {

// A drop-down list that a screen reader names by its caption on every platform, and reads its
// current entry as its value. (Qt's own names it by the entry on Linux, which says what is
// chosen but not what is being chosen.)
class NamedComboBox : public QComboBox
{
    Q_OBJECT

public:
    explicit NamedComboBox(QWidget *parent = nullptr);
};

} // namespace lumo
