// "预标定BMC模块" step by step, taken from the page descriptions: the BMS window button each
// step presses, the frame that press sends once "预置BMC参数组1" has filled the fields, the
// display that shows the module's acknowledgement, and what that row reads back afterwards.
#pragma once

#include "factorycalibrationwindow.h"

#include <functional>

namespace bms::test {

struct PreCalibrationStep {
    const char* button;
    const char* frame;
    const char* display;
    const char* read;       // the row's read button
    const char* readBack;   // what the display shows after a read of the saved value
};

inline constexpr PreCalibrationStep kBmcPreCalibration[] = {
    // settings tab 7: the switches, as index byte + item
    {"保存单信号充放电设置按钮", "09A00162,0601FFFF,FFFFFFFF", "单信号充放电设置值标签", "读取单信号充放电设置按钮", "YES"},
    {"保存自动开启放电按钮", "09A00162,0001FFFF,FFFFFFFF", "自动开启放电值标签", "读自动开启放电按钮", "YES"},
    {"保存放电唤醒信号按钮", "09A00162,0101FFFF,FFFFFFFF", "放电唤醒信号值标签", "读放电唤醒信号按钮", "Only Turn ON"},
    {"保存是否打开蜂鸣器按钮", "09A00162,0501FFFF,FFFFFFFF", "是否打开蜂鸣器值标签", "读是否打开蜂鸣器按钮", "YES"},
    {"保存是否安装PCC按钮", "09A00162,0201FFFF,FFFFFFFF", "是否安装PCC值标签", "读是否安装PCC按钮", "YES"},
    {"保存是否安装漏电检测模块按钮", "09A00162,0300FFFF,FFFFFFFF", "是否安装漏电检测模块值标签", "读是否安装漏电检测模块按钮", "NO"},
    {"保存是否安装烧结检测模块按钮", "09A00162,0400FFFF,FFFFFFFF", "是否安装烧结检测模块值标签", "读是否安装烧结检测模块按钮", "NO"},
    {"保存是否自动上高压按钮", "09A0000F,82000000,01000000", "是否自动上高压值标签", "读是否自动上高压按钮", "YES"},
    // tab 6: battery type item 2, the code "03"
    {"保存电池类型按钮", "09A0012E,03FFFFFF,FFFFFFFF", "电池类型值标签", "读电池类型按钮", "03"},
    // tab 5: pack parameters 00..07 as singles (135, 320, 380, 8, 1, 275, 8, 1)
    {"保存额定容量按钮", "09A00132,00FFFFFF,43070000", "额定容量值标签", "读取额定容量按钮", "135.000"},
    {"保存额定总电压按钮", "09A00132,01FFFFFF,43A00000", "额定总电压值标签", "读取额定总电压按钮", "320.0"},
    {"保存最高充电总电压按钮", "09A00132,02FFFFFF,43BE0000", "最高充电总电压值标签", "读取最高充电总电压按钮", "380.0"},
    {"保存最大充电电流按钮", "09A00132,03FFFFFF,41000000", "最大充电电流值标签", "读取最大充电电流按钮", "8.000"},
    {"保存最小充电电流按钮", "09A00132,04FFFFFF,3F800000", "最小充电电流值标签", "读取最小充电电流按钮", "1.000"},
    {"保存最低放电总电压按钮", "09A00132,05FFFFFF,43898000", "最低放电总电压值标签", "读最低放电总电压按钮", "275.0"},
    {"保存最大放电电流按钮", "09A00132,06FFFFFF,41000000", "最大放电电流值标签", "读最大放电电流按钮", "8.000"},
    {"保存最小放电电流按钮", "09A00132,07FFFFFF,3F800000", "最小放电电流值标签", "读最小放电电流按钮", "1.000"},
    // tab 4: current method 1 (0.2666666 x 40 mV / 32767), automatic zero, voltage method 1
    // (810 / 10 x 5 / 65535); the simulated BMC turns them into a 10.667 A and a 405 V range
    {"电流检测标定按钮", "09A0011E,00FFFFFF,39AAAC08", "核对电流量程值标签", "读总电流量程按钮", "10.667"},
    {"自动设置电流传感器零位按钮", "09A00122,00FFFFFF,FFFFFFFF", "电流传感器零位值标签", "读电流传感器零位按钮", "32771"},
    {"总电压检测标定按钮", "09A0011A,00FFFFFF,3BCA80C2", "核对总电压量程值标签", "读总电压量程按钮", "405.000"},
    // tab 3: the BIC count by register access, the thermistor type
    {"保存安装BIC数量按钮", "09A0000F,86000001,01000000", "安装BIC数量值标签", "读安装BIC数量按钮", "1"},
    {"保存热敏电阻类型按钮", "09A00106,01FFFFFF,FFFFFFFF", "热敏电阻类型值标签", "读热敏电阻类型按钮", "1"},
    // tab 2: temperatures 00..0B as signed bytes
    {"保存极限高温保护按钮", "09A00192,0037FFFF,FFFFFFFF", "极限高温保护值标签", "读极限高温保护按钮", "55"},
    {"保存极限低温保护按钮", "09A00192,01F6FFFF,FFFFFFFF", "极限低温保护值标签", "读极限低温保护按钮", "-10"},
    {"保存充电高温保护按钮", "09A00192,022DFFFF,FFFFFFFF", "充电高温保护值标签", "读充电高温保护按钮", "45"},
    {"保存降电流充电高温值按钮", "09A00192,0323FFFF,FFFFFFFF", "降电流充电高温值值标签", "读降电流充电高温值按钮", "35"},
    {"保存降电流充电低温值按钮", "09A00192,0412FFFF,FFFFFFFF", "降电流充电低温值值标签", "读降电流充电低温值按钮", "18"},
    {"保存充电低温保护按钮", "09A00192,0500FFFF,FFFFFFFF", "充电低温保护值标签", "读充电低温保护按钮", "0"},
    {"保存放电高温保护按钮", "09A00192,0632FFFF,FFFFFFFF", "放电高温保护值标签", "读放电高温保护按钮", "50"},
    {"保存降电流放电高温值按钮", "09A00192,0723FFFF,FFFFFFFF", "降电流放电高温值值标签", "读降电流放电高温值按钮", "35"},
    {"保存降电流放电低温值按钮", "09A00192,080FFFFF,FFFFFFFF", "降电流放电低温值值标签", "读降电流放电低温值按钮", "15"},
    {"保存放电低温保护按钮", "09A00192,0900FFFF,FFFFFFFF", "放电低温保护值标签", "读放电低温保护按钮", "0"},
    {"保存温度恢复回差按钮", "09A00192,0A01FFFF,FFFFFFFF", "温度恢复回差值标签", "读温度恢复回差按钮", "1"},
    {"保存允许均衡温差按钮", "09A00192,0B0AFFFF,FFFFFFFF", "允许均衡温差值标签", "读允许均衡温差按钮", "10"},
    // tab 1: cell voltages in mV (the limits on their own identifiers, then the run values 00..07)
    {"保存最高极限电压按钮", "09A00176,0E74FFFF,FFFFFFFF", "最高极限电压值标签", "读最高极限电压按钮", "3700"},
    {"保存最低极限电压按钮", "09A0017A,0960FFFF,FFFFFFFF", "最低极限电压值标签", "读最低极限电压按钮", "2400"},
    {"保存充电终止电压按钮", "09A00182,000E10FF,FFFFFFFF", "充电终止电压值标签", "读充电终止电压按钮", "3600"},
    {"保存恢复充电电压按钮", "09A00182,010DDEFF,FFFFFFFF", "恢复充电电压值标签", "读恢复充电电压按钮", "3550"},
    {"保存降电流充电电压按钮", "09A00182,020DACFF,FFFFFFFF", "降电流充电电压值标签", "读降电流充电电压按钮", "3500"},
    {"保存降电流放电电压按钮", "09A00182,030BEAFF,FFFFFFFF", "降电流放电电压值标签", "读降电流放电电压按钮", "3050"},
    {"保存恢复放电电压按钮", "09A00182,040B54FF,FFFFFFFF", "恢复放电电压值标签", "读恢复放电电压按钮", "2900"},
    {"保存放电终止电压按钮", "09A00182,050A8CFF,FFFFFFFF", "放电终止电压值标签", "读放电终止电压按钮", "2700"},
    {"保存均衡开启压差按钮", "09A00182,060005FF,FFFFFFFF", "均衡开启压差值标签", "读均衡开启压差按钮", "5"},
    {"保存开始均衡电压按钮", "09A00182,070C80FF,FFFFFFFF", "开始均衡电压值标签", "读开始均衡电压按钮", "3200"},
    // tab 0: parameter protection on, last
    {"保存_是否启用参数保护_按钮", "09A0000F,86000000,01000000", "是否启用参数保护值标签", "读_是否启用参数保护_按钮", "YES"},
};

// Runs the factory window's sequence on without its pauses, until `until` holds or it ends;
// false when it runs yet waits for nothing a skipped pause would move on.
inline bool walk(FactoryCalibrationWindow* f, const std::function<bool()>& until = [] { return false; })
{
    for (int guard = 0; guard < 1000; ++guard) {
        if (!f->sequence().running() || until())
            return true;
        if (!f->sequence().skipPause())
            return false;
    }
    return false;
}

} // namespace bms::test
