#include "gui/UsageHelp.h"

#include "push/engines/PushEngines.h"

#include <QCoreApplication>
#include <QDir>

#ifndef QUILLORY_INSTALL_DOC_DIR
#define QUILLORY_INSTALL_DOC_DIR "/usr/share/doc/quillory"
#endif

namespace {

QString paragraph(const QString& text)
{
    return QStringLiteral("<p>") + text + QStringLiteral("</p>");
}

QString code(const QString& text)
{
    return QStringLiteral("<code>") + text.toHtmlEscaped() + QStringLiteral("</code>");
}

} // namespace

UsageHelp::UsageHelp(QWidget* parent) : QTextBrowser(parent)
{
    setObjectName(QStringLiteral("usageHelp"));
    setFrameShape(QFrame::NoFrame);
    setOpenLinks(false);
    setTabChangesFocus(true);
    // Push URLs have no spaces: they wrap anywhere rather than widen the page.
    setWordWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);
    QPalette face = palette();
    face.setColor(QPalette::Base, face.color(QPalette::Button));
    setPalette(face);
    setDataFolder(QString());
}

void UsageHelp::setDataFolder(const QString& folder)
{
    setHtml(html(folder));
}

QString UsageHelp::html(const QString& dataFolder)
{
    QString text;
    // "How to use"
    text += QStringLiteral("<h3>") + tr("使用说明") + QStringLiteral("</h3>");
    // "接口.txt, in the data folder, holds one push interface per line: the push URL, a '|' and
    // the list to push, a file of one URL per line in the data folder, or the address of a
    // sitemap, robots.txt or feed. The first start writes a sample line: delete it (it holds
    // '#') and add your own, then choose a line in 推送接口 and press 开始推送."
    text += paragraph(
        tr("数据目录下的 %1 每行配置一个推送接口:推送地址、“|”、要推送的列表。列表是数据目录中"
           "每行一个网址的文件,也可以是网站地图、robots.txt 或 RSS/Atom 的地址。首次启动时写入的"
           "示例行(含“#”)请删除,再加上您自己的接口,然后在“推送接口”中选择一行,点“开始推送”。")
            .arg(code(QStringLiteral("接口.txt"))));
    // "A sample line for each engine (replace YOURTOKEN, YOURKEY and the site by your own):"
    text += paragraph(tr("各搜索引擎的示例行(把 YOURTOKEN、YOURKEY 和网站换成您自己的):"));
    text += QStringLiteral("<ul>");
    for (const PushEngines::Example& example : PushEngines::examples()) {
        text += QStringLiteral("<li>") +
                QCoreApplication::translate("PushEngines", example.what).toHtmlEscaped() +
                QStringLiteral(":<br>") + code(example.line) + QStringLiteral("</li>");
    }
    text += QStringLiteral("</ul>");
    const QString folder = dataFolder.isEmpty()
                               // "(named in the log when the window opens)"
                               ? tr("(窗口打开后在推送日志中显示)")
                               : code(QDir::toNativeSeparators(QDir::cleanPath(dataFolder)));
    // "Data folder: %1"
    text += paragraph(tr("数据目录:%1").arg(folder));
    // "The whole manual: the README (%1 with the package, README.md beside the sources
    // otherwise) and %2 in a terminal (%3 without the package)."
    text += paragraph(tr("完整说明:README(安装包中为 %1,否则为源代码中的 README.md),以及在终端中"
                         "运行 %2(未安装时为 %3)。")
                          .arg(code(QStringLiteral(QUILLORY_INSTALL_DOC_DIR "/README.md")),
                               code(QStringLiteral("man quillory-push")),
                               code(QStringLiteral("quillory-push --help"))));
    // "The usage picture replaces this help once the program has fetched its configuration."
    text += paragraph(tr("程序取得配置后,这里显示使用说明图片。"));
    return text;
}
