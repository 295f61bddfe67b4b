/*
 * Wraps one ClockGroup in a module window: the constructor gives it its identifiers and the
 * callbacks for sending a frame and raising an error, and decode hands it the messages without
 * filtering them.
 */
#include "dataloggerwindow.h"

#include "clockgroup.h"

#include <QVBoxLayout>

namespace bms {

namespace {
constexpr Caption kCaptions[] = {{"", "数据记录器设置", "数据记录器设置"}};
}

DataLoggerWindow::DataLoggerWindow(AppContext& context) : ModuleWindow(context, WindowKind::DataLogger, kRoute)
{
    setObjectName(QStringLiteral("dataLoggerWindow"));
    auto* l = new QVBoxLayout(this);
    // The callbacks capture this window, so they must not be called once it is gone.
    m_clock = new ClockGroup({.request = 0x09A21102, .reply = 0x09A21103, .group = 0, .timeAddress = 0x00},
                             [this](const CanMessage& m) { return link().sendCan(m); }, [this] { raiseError(); }, this);
    l->addWidget(m_clock);
    l->addStretch(1);
}

std::span<const Caption> DataLoggerWindow::captionTable() const { return kCaptions; }

void DataLoggerWindow::decode(const CanMessage& msg) { m_clock->handle(msg); }

} // namespace bms
