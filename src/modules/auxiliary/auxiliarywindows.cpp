/*
 * Fills the window catalog with one entry for each auxiliary window, pairing its kind, short name
 * and two titles with a function that can build it. No window is constructed here: the catalog
 * gets only the function pointer.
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
// Gives all window classes a creator of one plain function type, so that a single table can hold
// them. W must be constructible from an AppContext&. The result is a bare new without a parent, so
// the caller has to take it over.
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
    };
    const Entry entries[] = {
        {WindowKind::Room, "room", "Room", "Room", &make<RoomWindow>},
        {WindowKind::Gps, "gps", "定位信息", "GPS position info", &make<GpsWindow>},
        {WindowKind::Switch, "switch", "开关量控制", "Switch control", &make<SwitchWindow>},
        {WindowKind::Environment, "environment", "环境温湿度", "Temp and Hum", &make<EnvironmentWindow>},
        {WindowKind::Nrf24, "nrf24", "Set NRF24L01", "Set NRF24L01", &make<Nrf24Window>},
        {WindowKind::Parallel, "parallel", "并机通信模块设置", "BMS Parallel Module Settings", &make<ParallelLinkWindow>},
        {WindowKind::DataLogger, "datalogger", "数据记录器设置", "Data Record Set", &make<DataLoggerWindow>},
        {WindowKind::Wifi, "wifi", "WiFi联网设置", "WiFi Module Settings", &make<WifiWindow>},
    };
    // The titles hold Chinese in UTF-8, which fromLatin1 would garble; it suits the short names
    // because they are plain ASCII.
    for (const Entry& e : entries)
        catalog.add({e.kind, QString::fromLatin1(e.shortName), QString::fromUtf8(e.chinese), QString::fromUtf8(e.english), e.create});
}

} // namespace bms
