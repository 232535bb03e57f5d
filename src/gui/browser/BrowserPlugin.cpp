#include "gui/browser/BrowserEngine.h"
#include "gui/browser/WebEngineBrowser.h"

#include <QObject>

#include <unistd.h>

// The module's entry: makes WebEngine browsers for the window.
class BrowserPlugin : public QObject, public BrowserEngineFactory
{
    Q_OBJECT
    Q_PLUGIN_METADATA(IID QuilloryBrowserEngineFactory_iid)
    Q_INTERFACES(BrowserEngineFactory)
public:
    BrowserEngine* create(QWidget* place) override
    {
        // Chromium's sandbox cannot run as root; the browser only reads the operator's own site.
        if (::geteuid() == 0 && qEnvironmentVariableIsEmpty("QTWEBENGINE_DISABLE_SANDBOX"))
            qputenv("QTWEBENGINE_DISABLE_SANDBOX", "1");
        return new WebEngineBrowser(place);
    }
};

#include "BrowserPlugin.moc"
