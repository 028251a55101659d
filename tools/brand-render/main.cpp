// brand-render DIR: renders every DIR/*_wordmark*.svg to a PNG beside it,
// 128 pixels high, cropped left and right to the drawing. The SVGs are the
// sources; the PNGs are what the app ships, so the wordmarks stay sharp at
// 13 to 54 points without a vector renderer at run time.

#include <QDir>
#include <QGuiApplication>
#include <QImage>
#include <QPainter>
#include <QSvgRenderer>

#include <cstdio>

namespace {

constexpr int kHeight = 128;
constexpr int kPadding = 4;

QImage cropColumns(const QImage &image)
{
    int left = image.width(), right = -1;
    for (int y = 0; y < image.height(); ++y) {
        const auto *line = reinterpret_cast<const QRgb *>(image.constScanLine(y));
        for (int x = 0; x < image.width(); ++x) {
            if (qAlpha(line[x]) != 0) {
                left = std::min(left, x);
                right = std::max(right, x);
            }
        }
    }
    if (right < left)
        return image;
    left = std::max(0, left - kPadding);
    right = std::min(image.width() - 1, right + kPadding);
    return image.copy(left, 0, right - left + 1, image.height());
}

} // namespace

int main(int argc, char **argv)
{
    QGuiApplication app(argc, argv);
    if (argc != 2) {
        std::fprintf(stderr, "usage: brand-render DIR\n");
        return 2;
    }
    const QDir dir(QString::fromLocal8Bit(argv[1]));
    const QStringList sources = dir.entryList({QStringLiteral("*_wordmark*.svg")}, QDir::Files, QDir::Name);
    if (sources.isEmpty()) {
        std::fprintf(stderr, "brand-render: no wordmark sources in %s\n", argv[1]);
        return 1;
    }
    for (const QString &name : sources) {
        QSvgRenderer svg(dir.filePath(name));
        if (!svg.isValid()) {
            std::fprintf(stderr, "brand-render: %s is not a valid SVG\n", qPrintable(name));
            return 1;
        }
        const QSizeF size = svg.viewBoxF().size();
        QImage image(qRound(size.width() * kHeight / size.height()), kHeight, QImage::Format_ARGB32_Premultiplied);
        image.fill(Qt::transparent);
        QPainter painter(&image);
        painter.setRenderHints(QPainter::Antialiasing | QPainter::TextAntialiasing);
        svg.render(&painter);
        painter.end();
        const QString out = dir.filePath(QFileInfo(name).completeBaseName() + QStringLiteral(".png"));
        if (!cropColumns(image).save(out)) {
            std::fprintf(stderr, "brand-render: cannot write %s\n", qPrintable(out));
            return 1;
        }
        std::printf("%s\n", qPrintable(out));
    }
    return 0;
}
