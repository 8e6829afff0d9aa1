// Local scanning without the window: a source set up for one scan area, the
// file format of a file transfer and the client's BMP conversion.
#pragma once

#include "platform/twain/twain.h"
#include "shared/scansetup.h"

#include <string>

namespace client {
class PreviewCanvas;
}

namespace client::local {

// Sets the source up for the area (left|top|right|bottom in inches, numbers
// in decimalSeparator's notation), the mode word ("ff" grey, anything else
// colour) and the resolution, and enables it. False when it cannot be enabled,
// when the area is no four numbers, or when the resolution is out of range.
bool StartSourceScan(twain::TTwainSource &source, const std::string &area, const std::string &mode,
                     long double resolution, char decimalSeparator);

// The file format of a file transfer and the name of a converted BMP, as the server's.
using scansetup::ChooseFileFormat;
using scansetup::FileFormat;
using scansetup::WithJpegExtension;

// The client's variant: no density rewrite, quality 90; the BMP file goes.
bool ConvertBmpToJpeg(const std::string &bmpPath, const std::string &jpegPath);

// The JPEG file as the preview's picture; false, leaving the picture, when it is no JPEG.
bool ShowJpegFile(client::PreviewCanvas &preview, const std::string &path);

} // namespace client::local
