#pragma once

#include <QTabBar>
#include <QTabWidget>

namespace lumo {

// A tab bar that wraps its tabs into as many rows as they need, so that every caption stays
// readable in a narrow page control instead of hiding behind scroll arrows.
class MultiRowTabBar : public QTabBar
{
    Q_OBJECT

public:
    explicit MultiRowTabBar(QWidget *parent = nullptr);

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;
    QSize tabSizeHint(int index) const override;
    // Where tab `index` is drawn; empty for an index out of range.
    QRect rowTabRect(int index) const;

protected:
    void paintEvent(QPaintEvent *event) override;
    void mousePressEvent(QMouseEvent *event) override;
    void tabLayoutChange() override;

private:
    QList<QRect> layoutRows(int width) const;
    int availableWidth() const;
};

// The page control: a tab widget with wrapped tabs. Writing an index that names no page leaves
// the page shown unchanged, and writing runs no handler of ours.
class PageControl : public QTabWidget
{
    Q_OBJECT

public:
    explicit PageControl(QWidget *parent = nullptr);

    static constexpr QSize PageSize{376, 250};

    int tabIndex() const { return currentIndex(); }
    void setTabIndex(int index);

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;
};

} // namespace lumo
