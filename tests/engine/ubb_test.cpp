/*
 * Drives HtmlToUbb through a table of HTML snippets and their expected bracket-tag output, then
 * checks the two attribute readers in the ubb namespace. The table shows that text without tags
 * passes through with its entities intact. Block tags end in CRLF, and font attributes nest size
 * outside colour. Script content is dropped, and links or images are reduced to plain content when
 * an href is javascript or an image lacks a height.
 */
#include "engine/publish/ubb.h"

#include <gtest/gtest.h>

using namespace mossgrove;

TEST(HtmlToUbb, RepresentativeHtml)
{
    struct Case
    {
        QString html;
        QString ubb;
    };
    // Cases worth noting: a mailto link becomes an email tag with trimmed text, a single width
    // gives a plain img tag, colspan gives td=2,1 (columns then rows), and a style colour is
    // dropped while a bold weight becomes b.
    const Case cases[] = {
        {QStringLiteral("no tags &amp; here"), QStringLiteral("no tags &amp; here")},
        {QStringLiteral("<b>a<b>b</b>c</b>"), QStringLiteral("[b]a[b]b[/b]c[/b]")},
        {QStringLiteral("x<p align=center>mid</p>"), QStringLiteral("x\r\n[align=center]mid[/align]")},
        {QStringLiteral("<font color=red size=3>t</font>"),
         QStringLiteral("[size=3][color=red]t[/color][/size]")},
        {QStringLiteral("<a href=\"mailto:a@b.c\"> me </a>"), QStringLiteral("[email=a@b.c]me[/email]")},
        {QStringLiteral("<a href=\"javascript:void(0)\">t</a>"), QStringLiteral("t")},
        {QStringLiteral("<a href='http://h/x'>go</a>"), QStringLiteral("[url=http://h/x]go[/url]")},
        {QStringLiteral("<img src=\"a.jpg\" width=\"200\" height=\"100\">"),
         QStringLiteral("[img=200,100]a.jpg[/img]")},
        {QStringLiteral("<img src=\"a.jpg\" width=\"200\">"), QStringLiteral("[img]a.jpg[/img]")},
        {QStringLiteral("<table><tr><td colspan=2>c</td></tr></table>"),
         QStringLiteral("[table][tr][td=2,1]c[/td][/tr][/table]")},
        {QStringLiteral("<table width=\"80%\" bgcolor=#ff0000><tr><td>c</td></tr></table>"),
         QStringLiteral("[table=80%,#ff0000][tr][td]c[/td][/tr][/table]")},
        {QStringLiteral("a<br>b<br/>c"), QStringLiteral("a\r\nb\r\nc")},
        {QStringLiteral("<ul><li>1</li><li>2</li></ul>"), QStringLiteral("[list][*]1[*]2[/list]")},
        {QStringLiteral("<span style=\"color:red\">s</span> <script>x()</script>t"), QStringLiteral("s t")},
        {QStringLiteral("<span style='font-weight:bold'>s</span>"), QStringLiteral("[b]s[/b]")},
        {QStringLiteral("<div onclick=\"x()\">&lt;d&gt;&nbsp;</div>"), QStringLiteral("<d> \r\n")},
        {QStringLiteral("<h2>T</h2>"), QStringLiteral("[size=2]T[/size]\r\n")},
        {QStringLiteral("<strong><em>x</em></strong><strike>y</strike>"),
         QStringLiteral("[b][i]x[/i][/b][s]y[/s]")},
    };
    // Each failure prints the HTML input that produced it.
    for (const Case& c : cases)
        EXPECT_EQ(HtmlToUbb(c.html), c.ubb) << c.html.toStdString();
}

TEST(HtmlToUbb, AttributeReaders)
{
    // The value runs from after the name to the next space or the end, and quotes are removed so a
    // quoted value keeps its inner space; a name that is absent gives an empty string.
    EXPECT_EQ(ubb::OptionValueByPosition(QStringLiteral("size="), QStringLiteral(" color=red size=3")),
              QStringLiteral("3"));
    EXPECT_EQ(ubb::OptionValueByPosition(QStringLiteral("face="), QStringLiteral(" face=\"Sim Sun\" x")),
              QStringLiteral("Sim Sun"));
    EXPECT_EQ(ubb::OptionValueByPosition(QStringLiteral("size="), QStringLiteral(" color=red")), QString());
    // The pattern reader matches the name inside a longer one, so "align" reads the valign value
    // here.
    EXPECT_EQ(ubb::OptionValueByPattern(QStringLiteral("align"), QStringLiteral(" valign=\"top\"")),
              QStringLiteral("top"));
}
