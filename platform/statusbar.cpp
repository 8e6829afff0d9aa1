#include "platform/statusbar.h"

#include <QLabel>
#include <algorithm>

TStatusBar::TStatusBar(const std::vector<int> &panelWidths, QWidget *parent, LastPanel last)
    : QWidget(parent), widths_(panelWidths), last_(last)
{
    for (std::size_t i = 0; i < widths_.size(); ++i) {
        auto *panel = new QLabel(this);
        panel->setObjectName(QStringLiteral("Panel%1").arg(i));
        panel->setFrameStyle(QFrame::Panel | QFrame::Sunken);
        panel->setIndent(2);
        // Markup in a text is shown as written.
        panel->setTextFormat(Qt::PlainText);
        panels_.push_back(panel);
    }
    Place();
}

void TStatusBar::SetPanelText(int panel, const QString &text)
{
    if (panel >= 0 && panel < PanelCount())
        panels_[static_cast<std::size_t>(panel)]->setText(text);
}

QString TStatusBar::PanelText(int panel) const
{
    if (panel < 0 || panel >= PanelCount())
        return {};
    return panels_[static_cast<std::size_t>(panel)]->text();
}

void TStatusBar::resizeEvent(QResizeEvent *event)
{
    QWidget::resizeEvent(event);
    Place();
}

// With widths 100 and 50 in a bar 200 wide, a last panel that reaches the edge starts at 100 and
// gets max(50, 100) - 2 = 98 pixels. In a narrower bar it keeps its given width.
void TStatusBar::Place()
{
    int left = 0;
    for (std::size_t i = 0; i < panels_.size(); ++i) {
        const bool stretch = last_ == LastPanel::ReachesEdge && i + 1 == panels_.size();
        const int panelWidth = stretch ? std::max(widths_[i], width() - left) : widths_[i];
        // Neighbours stand 2 pixels apart.
        panels_[i]->setGeometry(left, 2, panelWidth - 2, height() - 2);
        left += widths_[i];
    }
}
