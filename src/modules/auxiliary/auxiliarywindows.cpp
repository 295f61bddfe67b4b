/*
 * Registers the eight auxiliary windows with a catalogue. A table row joins a window kind and its
 * names to the make instance that constructs the class and to the class's own reply route. The
 * catalogue receives a function pointer, so no window is built during registration.
 */
#include "auxiliarywindows.h"

#include "dataloggerwindow.h"
#include "environmentwindow.h"
#include "gpswindow.h"
#include "nrf24window.h"
#include "parallellinkwindow.h"
#include "roomwindow.h"
#include "switchwindow.h"
#include "wifiwindow.h"
#include "windowcatalog.h"

namespace bms {

namespace {
// The instances share one signature, so that different classes fit the create column; the caller
// gets a raw pointer to a new window.
template <class W>
ModuleWindow* make(AppContext& context) { return new W(context); }
} // namespace

void registerAuxiliaryWindows(WindowCatalog& catalog)
{
    struct Entry {
        WindowKind kind;
        const char* shortName;
        const char* chinese;
        const char* english;
        ModuleWindow* (*create)(AppContext&);
        const ReplyRoute* route;
    };
    // The table ends with the call, but the routes it points at are static class members and
    // outlive it.
    const Entry entries[] = {
        {WindowKind::Room, "room", "Room", "Room", &make<RoomWindow>, &RoomWindow::kRoute},
        {WindowKind::Gps, "gps", "定位信息", "GPS position info", &make<GpsWindow>, &GpsWindow::kRoute},
        {WindowKind::Switch, "switch", "开关量控制", "Switch control", &make<SwitchWindow>, &SwitchWindow::kRoute},
        {WindowKind::Environment, "environment", "环境温湿度", "Temp and Hum", &make<EnvironmentWindow>, &EnvironmentWindow::kRoute},
        {WindowKind::Nrf24, "nrf24", "Set NRF24L01", "Set NRF24L01", &make<Nrf24Window>, &Nrf24Window::kRoute},
        {WindowKind::Parallel, "parallel", "并机通信模块设置", "BMS Parallel Module Settings", &make<ParallelLinkWindow>, &ParallelLinkWindow::kRoute},
        {WindowKind::DataLogger, "datalogger", "数据记录器设置", "Data Record Set", &make<DataLoggerWindow>, &DataLoggerWindow::kRoute},
        {WindowKind::Wifi, "wifi", "WiFi联网设置", "WiFi Module Settings", &make<WifiWindow>, &WifiWindow::kRoute},
    };
    for (const Entry& e : entries)
        catalog.add({e.kind, QString::fromLatin1(e.shortName), QString::fromUtf8(e.chinese), QString::fromUtf8(e.english), e.create, e.route});
}

} // namespace bms
