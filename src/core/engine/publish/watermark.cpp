#include "engine/publish/watermark.h"

#include "base/records.h"
#include "engine/publish/attachments.h"
#include "net/filenames.h"

#include <Magick++.h>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSaveFile>
#include <cmath>
#include <mutex>

namespace mossgrove {

namespace {

void initMagick()
{
    static std::once_flag once;
    std::call_once(once, [] {
        Magick::InitializeMagick(nullptr);
        // Pictures come from the web: keep a hostile one from eating the machine.
        Magick::ResourceLimits::memory(256ull * 1024 * 1024);
        Magick::ResourceLimits::map(512ull * 1024 * 1024);
        Magick::ResourceLimits::area(128ull * 1024 * 1024);
        Magick::ResourceLimits::disk(1024ull * 1024 * 1024);
        Magick::ResourceLimits::width(20000);
        Magick::ResourceLimits::height(20000);
    });
}

// The coder the bytes show; only the picture formats a watermark is put on.
QByteArray coderOf(const QByteArray& bytes)
{
    const QByteArray ext = SniffFileExtension(bytes.left(16));
    if (ext == ".jpg")
        return "JPEG";
    if (ext == ".gif")
        return "GIF";
    if (ext == ".png")
        return "PNG";
    if (ext == ".bmp")
        return "BMP";
    return {};
}

// A picture from the web larger than this is not marked: it is never read into memory.
constexpr qint64 kMaxPictureBytes = 64LL * 1024 * 1024;

bool load(const QString& path, Magick::Image& image, QByteArray& coder)
{
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly))
        return false;
    // The format from the first bytes, and the size, before the file is read.
    coder = coderOf(f.read(16));
    if (coder.isEmpty() || f.size() > kMaxPictureBytes || !f.seek(0))
        return false;
    const QByteArray bytes = f.readAll();
    try {
        image.magick(coder.toStdString());
        image.subImage(0); // the first frame of an animation
        image.subRange(1);
        // The dimensions first: a small file may claim a picture too big to decode.
        Magick::Image header;
        header.magick(coder.toStdString());
        try {
            header.ping(Magick::Blob(bytes.constData(), size_t(bytes.size())));
        } catch (const Magick::Warning&) {
        }
        if (header.columns() == 0 || header.rows() == 0 ||
            double(header.columns()) * double(header.rows()) > double(Magick::ResourceLimits::area()))
            return false;
        image.read(Magick::Blob(bytes.constData(), size_t(bytes.size())));
        return image.columns() > 0 && image.rows() > 0;
    } catch (const Magick::Warning&) {
        return image.isValid() && image.columns() > 0 && image.rows() > 0;
    } catch (const std::exception&) {
        return false;
    }
}

} // namespace

QString WatermarkWarning(int result)
{
    switch (result) {
    case 1:
        return QStringLiteral("警告：水印参数不全");
    case 2:
        return QStringLiteral("警告：找不到需要加水印的图片");
    case 3:
        return QStringLiteral("警告：找不到水印标志图片");
    case 4:
        return QStringLiteral("警告：图片格式异常，无法加水印");
    case 5:
        return QStringLiteral("警告：水印标志图片格式异常，无法加水印");
    case 6:
        return QStringLiteral("警告：水印处理失败");
    default:
        return {};
    }
}

int ApplyWatermark(const TRDataKey& key, const QString& picture, const QString& programFolder)
{
    if (!key.imgmark)
        return 0;
    const QString ext = UrlFileExtension(picture);
    bool marked = false;
    for (const char* e : {".jpg", ".jpeg", ".gif", ".bmp", ".png"})
        marked = marked || ext.contains(QLatin1String(e));
    if (!marked)
        return 0;
    const QString logoName = key.imgmarkfilename.trimmed();
    if (logoName.isEmpty())
        return 1;
    if (!QFileInfo(picture).isFile())
        return 2;
    const QString logoPath = QDir::isAbsolutePath(logoName) || programFolder.isEmpty()
                                 ? logoName
                                 : QDir(programFolder).filePath(logoName);
    if (!QFileInfo(logoPath).isFile())
        return 3;

    initMagick();
    Magick::Image base;
    QByteArray coder;
    if (!load(picture, base, coder))
        return 4;
    const size_t quality = coder == "JPEG" ? base.quality() : 0;
    Magick::Image logo;
    QByteArray logoCoder;
    if (!load(logoPath, logo, logoCoder))
        return 5;

    const qint64 W = qint64(base.columns()), H = qint64(base.rows());
    const qint64 w = qint64(logo.columns()), h = qint64(logo.rows());
    if (W < qint64(std::trunc(double(w) * double(key.logow))) ||
        H < qint64(std::trunc(double(h) * double(key.logoh))))
        return 0;
    const qint64 dx = W - w, dy = H - h;
    qint64 x = dx / 2, y = dy / 2;
    switch (key.imgwz) {
    case 1:
        x = 0;
        y = 0;
        break;
    case 2:
        x = dx / 2;
        y = 0;
        break;
    case 3:
        x = dx;
        y = 0;
        break;
    case 4:
        x = 0;
        y = dy / 2;
        break;
    case 6:
        x = dx;
        y = dy / 2;
        break;
    case 7:
        x = 0;
        y = dy;
        break;
    case 8:
        x = dx / 2;
        y = dy;
        break;
    case 9:
        x = dx;
        y = dy;
        break;
    default:
        break;
    }

    QByteArray out;
    try {
        const int alpha = std::clamp(key.imgalpha, 0, 255);
        // Dissolve scales the logo's own transparency by the rule's opacity; the
        // picture keeps its size, so a logo reaching past an edge is cut off there.
        base.artifact("compose:args", QByteArray::number(alpha * 100.0 / 255.0, 'f', 3).toStdString());
        base.composite(logo, ssize_t(x), ssize_t(y), Magick::DissolveCompositeOp);
        base.magick(coder.toStdString());
        if (quality > 0)
            base.quality(quality);
        Magick::Blob blob;
        base.write(&blob);
        out = QByteArray(static_cast<const char*>(blob.data()), qsizetype(blob.length()));
    } catch (const Magick::Warning&) {
    } catch (const std::exception&) {
        return 6;
    }
    if (out.isEmpty())
        return 6;
    // A new file that replaces the picture only once it is complete.
    QSaveFile save(picture);
    if (!save.open(QIODevice::WriteOnly) || save.write(out) != out.size() || !save.commit())
        return 6;
    return 0;
}

} // namespace mossgrove
