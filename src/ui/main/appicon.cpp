/*
 * Paints the program's icon in code at several pixel sizes and gathers them into one QIcon.
 */
#include "main/appicon.h"

#include <QPainter>
#include <QPainterPath>
#include <QPixmap>

namespace mossgrove {

namespace {

// Draws one square image: a rounded green tile, corner radius a fifth of the side, with a pale
// leaf and a vein across it.
QPixmap drawIcon(int size)
{
    QPixmap pixmap(size, size);
    pixmap.fill(Qt::transparent);
    QPainter p(&pixmap);
    p.setRenderHint(QPainter::Antialiasing);
    const qreal s = size;
    p.setPen(Qt::NoPen);
    p.setBrush(QColor(46, 125, 50));
    p.drawRoundedRect(QRectF(0, 0, s, s), s * 0.2, s * 0.2);
    // A leaf: the grove in the name.
    QPainterPath leaf;
    leaf.moveTo(s * 0.22, s * 0.78);
    leaf.cubicTo(s * 0.20, s * 0.35, s * 0.50, s * 0.18, s * 0.80, s * 0.20);
    leaf.cubicTo(s * 0.80, s * 0.55, s * 0.60, s * 0.80, s * 0.22, s * 0.78);
    p.setBrush(QColor(200, 230, 201));
    p.drawPath(leaf);
    // The vein is at least one pixel wide: at 16 px, 16/24 is below 1 so it is 1; at 48 px it is
    // 2.
    p.setPen(QPen(QColor(46, 125, 50), qMax(1.0, s / 24)));
    p.drawLine(QPointF(s * 0.26, s * 0.74), QPointF(s * 0.70, s * 0.30));
    return pixmap;
}

} // namespace

QIcon AppIcon()
{
    QIcon icon;
    for (int size : {16, 22, 32, 48, 64})
        icon.addPixmap(drawIcon(size));
    return icon;
}

} // namespace mossgrove
