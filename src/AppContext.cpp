#include "AppContext.h"

#include <stdexcept>

namespace app_lib {

AppContext buildAppContext()
{
    AppContext context;
    context.productName = QStringLiteral("burrowkin");
    context.version = QStringLiteral(BK_VERSION);
    context.description = QStringLiteral("Burrowkin Desktop Assistant");
    context.bundleId = QStringLiteral(BK_BUNDLE_ID);
    context.window.label = QStringLiteral("main");
    context.window.title = QStringLiteral("burrowkin");
    context.window.initialSize = QSize(1920, 1080);
    // The settings store names its data folder after the bundle id; an empty one would put the
    // settings file straight into the data root.
    if (context.bundleId.isEmpty() || context.version.isEmpty())
        throw std::runtime_error("the application identity is incomplete");
    return context;
}

} // namespace app_lib
