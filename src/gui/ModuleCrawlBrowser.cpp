/*
 * Loads the browser plugin from the first candidate path whose instance casts to
 * BrowserEngineFactory, and forwards navigation, stopping and document reads to the engine that
 * factory creates. A QPointer to the engine's QObject tracks whether the engine still exists, and
 * each forwarded call does nothing once it is gone. The engine's two handlers reach the rest of
 * the program as this object's signals.
 */
#include "gui/ModuleCrawlBrowser.h"

#include "core/AppDir.h"
#include "core/QuilloryError.h"
#include "gui/browser/BrowserEngine.h"

#include <QCoreApplication>
#include <QFileInfo>
#include <QPluginLoader>

namespace {

BrowserEngineFactory* loadFactory()
{
    QStringList problems;
    const QStringList candidates = ModuleCrawlBrowser::moduleCandidates();
    for (const QString& path : candidates) {
        // Absent files add no text to the error, so when no candidate exists at all the message
        // says "not found".
        if (!QFileInfo::exists(path))
            continue;
        QPluginLoader loader(path);
        if (auto* factory = qobject_cast<BrowserEngineFactory*>(loader.instance()))
            return factory; // stays loaded for the rest of the run
        // Each existing candidate that fails adds its loader error, and the thrown message joins
        // them with semicolons.
        problems.append(loader.errorString());
    }
    throw QuilloryError(
        QCoreApplication::translate("ModuleCrawlBrowser",
                                    "无法加载浏览器组件 quillory_browser.so: %1")
            .arg(problems.isEmpty() ? QStringLiteral("not found") : problems.join(u"; ")));
}

} // namespace

// Beside the program; a test run from elsewhere names the build folder. The folder fixed at
// build time only for the installed program itself: a portable copy never loads whatever sits
// in a system folder.
QStringList ModuleCrawlBrowser::moduleCandidates()
{
    const QString name = QStringLiteral("quillory_browser.so");
    const QString programFolder = QCoreApplication::applicationDirPath();
    QStringList candidates{programFolder + u'/' + name};
    // The build-time folder is tried only when the program runs from the install bindir, and only
    // after the program's own folder.
    if (AppDir::isInstallBindir(programFolder))
        candidates.append(QStringLiteral(QUILLORY_INSTALL_MODULE_DIR "/") + name);
    const QString testFolder = qEnvironmentVariable("QUILLORY_BROWSER_MODULE_DIR");
    // The test folder comes last, so a module beside the program is loaded in preference to it.
    if (!testFolder.isEmpty())
        candidates.append(testFolder + u'/' + name);
    return candidates;
}

ModuleCrawlBrowser::ModuleCrawlBrowser(QWidget* place, QObject* parent) : CrawlBrowser(parent)
{
    // Throws when no module loads, before any handler is set, so the object is never constructed
    // without an engine.
    m_engine = loadFactory()->create(place);
    m_alive = m_engine->object();
    m_engine->setHandlers({[this] { emit documentComplete(); },
                           [this] {
                               // A directly connected slot can set cancel to true; whatever value
                               // it holds after the emit is the answer the engine receives.
                               bool cancel = false;
                               emit newWindowRequested(&cancel);
                               return cancel;
                           }});
}

BrowserEngine* ModuleCrawlBrowser::engine() const
{
    // m_engine is a plain pointer, so the QPointer to its object decides: once that object is
    // destroyed, null is returned instead.
    return m_alive ? m_engine : nullptr;
}

void ModuleCrawlBrowser::navigate(const QString& address)
{
    if (BrowserEngine* browser = engine())
        browser->navigate(address);
}

void ModuleCrawlBrowser::stop()
{
    if (BrowserEngine* browser = engine())
        browser->stop();
}

void ModuleCrawlBrowser::readDocument(std::function<void(const CrawlDocument&)> answer)
{
    if (BrowserEngine* browser = engine())
        browser->readDocument(std::move(answer));
}
