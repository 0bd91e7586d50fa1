/*
 * Turns the result pane's plain text into a light HTML page and writes it to resultcode.html in
 * the program folder. ResultCodeHtml puts two breaks and gray colour around each 26-dash
 * separator. It also turns ">>" followed by any of four section names into a green header.
 */
#include "main/resultexport.h"

#include <QDir>
#include <QSaveFile>

namespace mossgrove {

namespace {

QString greenHeader(const QString& name)
{
    return QStringLiteral("<br><br><font color=\"green\" >&gt;&gt;") + name + QStringLiteral("</font><br>");
}

} // namespace

QString ResultCodeHtml(const QString& paneText)
{
    const QString dashes(26, u'-');
    QString html = paneText;
    html.replace(dashes,
                 QStringLiteral("<br><br><font color=\"gray\" >") + dashes + QStringLiteral("</font>"));
    for (const QString& name : {QStringLiteral("采集文章标题："), QStringLiteral("检查返回代码："),
                                QStringLiteral("发布返回代码："), QStringLiteral("回复返回代码：")})
        html.replace(QStringLiteral(">>") + name, greenHeader(name));
    return html;
}

QString ExportResultCode(const QString& paneText, const QString& programFolder)
{
    const QString path = QDir(programFolder).filePath(QStringLiteral("resultcode.html"));
    QSaveFile file(path);
    if (file.open(QIODevice::WriteOnly)) {
        // The path is returned even if opening or committing fails. QSaveFile replaces the file
        // only when commit succeeds.
        file.write((ResultCodeHtml(paneText) + QStringLiteral("\r\n")).toUtf8());
        file.commit();
    }
    return path;
}

} // namespace mossgrove
