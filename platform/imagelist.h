// Button images of one size, looked up by index as a tool bar's image list is.
#pragma once

#include <QIcon>
#include <QString>
#include <vector>

class TImageList
{
public:
    explicit TImageList(std::vector<QIcon> images) : images_(std::move(images)) {}

    int Count() const { return static_cast<int>(images_.size()); }
    // An index outside the list gives an empty image.
    QIcon Image(int index) const
    {
        if (index < 0 || index >= Count())
            return {};
        return images_[static_cast<std::size_t>(index)];
    }

private:
    std::vector<QIcon> images_;
};
