// Renders the program's scalable icon to the PNG sizes desktops look for, at build
// time, so no picture that can be made from the drawing is kept in the repository.
// Usage: velmora_render_icon DRAWING.svg OUT.png SIZE [OUT.png SIZE]...

#include <QGuiApplication>
#include <QImage>
#include <QPainter>
#include <QSvgRenderer>

#include <cstdio>

int main(int argc, char** argv) {
    QGuiApplication app(argc, argv);
    if (argc < 4 || argc % 2 != 0) {
        std::fputs("usage: velmora_render_icon DRAWING.svg OUT.png SIZE [OUT.png SIZE]...\n", stderr);
        return 2;
    }
    QSvgRenderer drawing(QString::fromLocal8Bit(argv[1]));
    if (!drawing.isValid()) {
        std::fprintf(stderr, "velmora_render_icon: %s is not a drawing\n", argv[1]);
        return 1;
    }
    for (int i = 2; i < argc; i += 2) {
        const int size = QByteArray(argv[i + 1]).toInt();
        QImage image(size, size, QImage::Format_ARGB32_Premultiplied);
        image.fill(Qt::transparent);
        {
            QPainter painter(&image);
            painter.setRenderHint(QPainter::Antialiasing);
            drawing.render(&painter);
        }
        if (size <= 0 || !image.save(QString::fromLocal8Bit(argv[i]), "PNG")) {
            std::fprintf(stderr, "velmora_render_icon: cannot write %s\n", argv[i]);
            return 1;
        }
    }
    return 0;
}
