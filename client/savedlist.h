// The saved-pictures list: listing a picture without opening the viewer, the
// wheel stepping through the rows, and loading a picture for the viewer.
#pragma once

#include <QImage>
#include <QObject>
#include <functional>
#include <string>

namespace client {

// Reports each notch of the mouse wheel over a widget, down or up; the widget
// still scrolls by the wheel as it does on its own.
class TWheelNotches : public QObject
{
    Q_OBJECT
public:
    TWheelNotches(QWidget &widget, std::function<void()> down, std::function<void()> up);

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    std::function<void()> down_;
    std::function<void()> up_;
    int pending_ = 0; // eighths of a degree not yet a whole notch
};

// A picture file read as the kind its extension names (".jpg" as JPEG). An
// empty file is a picture of no pixels.
struct LoadedPicture
{
    QImage picture;
    std::string error; // empty when loaded
};
LoadedPicture LoadPictureFile(const std::string &path);

} // namespace client

// Appends a row for the file and selects it without opening the viewer.
void ListSavedPicture(const std::string &FileName);
