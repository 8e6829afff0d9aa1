// Reading back what the savers wrote: JPEG header fields, files of a folder.
#pragma once

#include "platform/jpeg/jpeg.h"

#include <QByteArray>
#include <QDir>
#include <QImage>
#include <QStringList>
#include <cstdint>
#include <string>

namespace savingtest {

// A file that cannot be opened gives an empty array, the same as a file without content.
inline QByteArray ReadBytes(const QString &path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// The cast keeps bytes from 0x80 up positive where char is signed, so 0xFF reads as 255 and -1 is
// left to mean past the end. The position must not be negative.
inline int Byte(const QByteArray &data, qsizetype at)
{
    return at < data.size() ? static_cast<unsigned char>(data[at]) : -1;
}

// The position of a marker FF xx, -1 when missing.
inline qsizetype MarkerAt(const QByteArray &jpeg, int code)
{
    // A plain byte scan that does not follow segment lengths: the first matching pair wins. The
    // bound i + 1 makes data of fewer than two bytes give -1.
    for (qsizetype i = 0; i + 1 < jpeg.size(); ++i)
        if (Byte(jpeg, i) == 0xFF && Byte(jpeg, i + 1) == code)
            return i;
    return -1;
}

// Fields stay at their defaults when the segment holding them is not found: 0 for the frame, -1
// for density and table entries.
struct JpegFacts
{
    int components = 0;
    int width = 0;
    int height = 0;
    int densityUnit = -1;
    int xDensity = -1;
    int yDensity = -1;
    int firstQuant[3] = {-1, -1, -1}; // the first three entries of table 0
};

inline JpegFacts Facts(const QByteArray &jpeg)
{
    JpegFacts facts;
    // The marker, the segment length and the precision take five bytes, so height starts at +5,
    // high byte first: 01 2C is 1 * 256 + 44 = 300.
    if (const qsizetype sof = MarkerAt(jpeg, 0xC0); sof >= 0) {
        facts.height = Byte(jpeg, sof + 5) * 256 + Byte(jpeg, sof + 6);
        facts.width = Byte(jpeg, sof + 7) * 256 + Byte(jpeg, sof + 8);
        facts.components = Byte(jpeg, sof + 9);
    }
    // The explicit length 5 keeps the closing zero byte in the pattern. Two version bytes follow
    // it, which puts the unit at +7.
    if (const qsizetype jfif = jpeg.indexOf(QByteArray("JFIF\0", 5)); jfif >= 0) {
        facts.densityUnit = Byte(jpeg, jfif + 7);
        facts.xDensity = Byte(jpeg, jfif + 8) * 256 + Byte(jpeg, jfif + 9);
        facts.yDensity = Byte(jpeg, jfif + 10) * 256 + Byte(jpeg, jfif + 11);
    }
    if (const qsizetype dqt = MarkerAt(jpeg, 0xDB); dqt >= 0)
        for (int i = 0; i < 3; ++i)
            facts.firstQuant[i] = Byte(jpeg, dqt + 5 + i);
    return facts;
}

// libjpeg's scaling of the standard luminance table's first entries (16, 11, 12).
inline bool QuantisedAt(const JpegFacts &facts, int quality)
{
    // Quality must not be 0. At 90 the scale is 20, so 16, 11 and 12 become 370 / 100 = 3, 270 /
    // 100 = 2 and 290 / 100 = 2; at 25 it is 200, giving 32, 22 and 24.
    const int scale = quality < 50 ? 5000 / quality : 200 - quality * 2;
    const int base[3] = {16, 11, 12};
    for (int i = 0; i < 3; ++i)
        if (facts.firstQuant[i] != (base[i] * scale + 50) / 100)
            return false;
    return true;
}

// Hidden and system entries count too, so a leftover of that kind shows up in a comparison;
// sorting by name gives a stable order.
inline QStringList Entries(const QString &folder)
{
    return QDir(folder).entryList(
        QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot, QDir::Name);
}

inline QByteArray EncodeJpeg(const QImage &image, int quality = 90)
{
    platform::TJPEGImage jpeg;
    jpeg.SetQuality(quality);
    jpeg.Assign(image);
    return jpeg.SaveToBytes();
}

} // namespace savingtest
