#include "Images/ColorAnalyzer.h"

#include "Images/ImageSample.h"

#include <algorithm>
#include <array>
#include <cmath>

namespace ColorAnalyzer {

QString DominantColor::hex() const {
    return QString::asprintf("#%02X%02X%02X", red, green, blue);
}

QString DominantColor::rgb() const {
    return QStringLiteral("rgb(%1, %2, %3)").arg(red).arg(green).arg(blue);
}

QString DominantColor::shareLabel() const {
    const double percent = std::round(share * 100);  // halves away from zero
    if (percent < 1) return QStringLiteral("<1%");
    return QString::number(qint64(percent)) + QLatin1Char('%');
}

namespace {

constexpr int kSide = 64;
constexpr double kMergeDistance = 32;

struct Bin {
    int count = 0;
    int r = 0, g = 0, b = 0;
};

double distance(const DominantColor& a, const DominantColor& b) {
    const double dr = a.red - b.red, dg = a.green - b.green, db = a.blue - b.blue;
    return std::sqrt(dr * dr + dg * dg + db * db);
}

DominantColor merged(const DominantColor& a, const DominantColor& b) {
    const double total = a.share + b.share;
    const auto mix = [&](int x, int y) { return int((a.share * x + b.share * y) / total); };
    return {mix(a.red, b.red), mix(a.green, b.green), mix(a.blue, b.blue), total};
}

}  // namespace

QList<DominantColor> dominantColors(const QImage& image, int count) {
    const QImage sample = ImageSample::square(image, kSide);
    if (sample.isNull() || count <= 0) return {};
    std::array<Bin, 4096> bins{};
    int opaque = 0;
    for (int y = 0; y < kSide; ++y) {
        const uchar* row = sample.constScanLine(y);
        for (int x = 0; x < kSide; ++x) {
            const uchar* p = row + 4 * x;
            if (p[3] < 128) continue;
            // Premultiplied bytes as stored: half-transparent pixels count darker.
            Bin& bin = bins[(p[0] / 16) * 256 + (p[1] / 16) * 16 + p[2] / 16];
            ++bin.count;
            bin.r += p[0];
            bin.g += p[1];
            bin.b += p[2];
            ++opaque;
        }
    }
    if (opaque == 0) return {};

    std::vector<const Bin*> order;
    for (const Bin& bin : bins)
        if (bin.count > 0) order.push_back(&bin);
    std::stable_sort(order.begin(), order.end(), [](const Bin* a, const Bin* b) { return a->count > b->count; });

    QList<DominantColor> colors;
    for (const Bin* bin : order) {
        const DominantColor color{bin->r / bin->count, bin->g / bin->count, bin->b / bin->count,
                                  double(bin->count) / opaque};
        auto near = std::find_if(colors.begin(), colors.end(),
                                 [&](const DominantColor& c) { return distance(c, color) < kMergeDistance; });
        if (near != colors.end())
            *near = merged(*near, color);
        else
            colors.append(color);
    }
    std::stable_sort(colors.begin(), colors.end(),
                     [](const DominantColor& a, const DominantColor& b) { return a.share > b.share; });
    if (colors.size() > count) colors.resize(count);
    return colors;
}

QString report(const QList<DominantColor>& colors) {
    QStringList lines;
    for (const DominantColor& c : colors)
        lines << c.hex() + QStringLiteral("  ") + c.rgb().leftJustified(18) + QStringLiteral("  \u2014 ") +
                     c.shareLabel().rightJustified(4);
    return lines.join(QLatin1Char('\n'));
}

}  // namespace ColorAnalyzer
