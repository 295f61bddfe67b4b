/*
 * Supplies the BMS window's texts as constant data, one row per control, and hands them out as a
 * view through a single function. BmsDebugWindow::captionTable() passes that view on. A row is
 * tied to its control by object name alone, so its first string must equal the name given with
 * setObjectName(): "设置提示信息标签" is set on the hint label in buildParameterPage(), "BIC页" in the
 * BicPage constructor. Renaming a control therefore means renaming its row. The trend tab and the
 * two parameter set buttons have no row here; BmsDebugWindow::languageApplied() sets their texts
 * itself.
 */
#include "bmscaptions.h"

#include <array>

namespace bms {

namespace {
// Object name, Chinese, English. Tab pages are named by their page widget. The confirmation
// hints are built from the configured code when the language is applied, not listed here.
constexpr Caption kCaptions[] = {
    {"", "BMS调试", "BMS Debug"},
    // tab pages
    {"运行监视页", "运行监视", "RunMonitoring"},
    {"附加信息页", "附加信息", "AppendInfo"},
    {"控制页", "控制", "Control"},
    {"数据查询页", "数据查询", "DataQuery"},
    {"参数标定页", "参数标定", "ParameterCalibration"},
    {"数据记录页", "数据记录", "DataRecord"},
    {"允许设定页", "允许设定", "AllowSet"},
    {"单体电压页", "单体电压", "CellVoltage"},
    {"温度页", "温度", "Temperature"},
    {"BIC页", "BIC", "BIC"},
    {"所有BIC页", "所有BIC", "AllBIC"},
    {"每个BIC页", "每个BIC", "EachBIC"},
    {"功率表页", "功率表", "PowerMeter"},
    {"整组设置页", "整组设置", "PackSet"},
    {"特性页", "特性", "Characteristic"},
    {"信号页", "信号", "Signal"},
    {"GB/T充电页", "GB/T充电", "GB/T_Charge"},
    // run monitoring
    {"预计电量标记标签", "电量", "Battery Level"},
    {"电流标记标签", "电流", "Current"},
    {"管理器主机温度标记标签", "管理器主机温度", "BMC Temperature"},
    {"总电压标记标签", "总电压", "Total Voltage"},
    {"功率标记标签", "功率", "Power"},
    {"最高单体电压标记标签", "最高单体电压", "Max Voltage Cell"},
    {"最低单体电压标记标签", "最低单体电压", "Min Voltage Cell"},
    {"最高单体温度标记标签", "最高单体温度", "Max Temperature Cell"},
    {"最低单体温度标记标签", "最低单体温度", "Min Temperature Cell"},
    {"充电控制标记标签", "充电接受能力", "Charge accept ability"},
    {"放电控制标记标签", "放电输出能力", "Discharge output ability"},
    {"最高BIC温度标记标签", "最高BIC电路板温度", "Max BIC PCB Temperature"},
    {"最低BIC温度标记标签", "最低BIC电路板温度", "Min BIC PCB temperature"},
    {"单体电压标记标签", "电压", "Voltage"},
    {"单体序号标记标签", "单体", "Cell"},
    {"平衡状态标记标签", "平衡", "Balance"},
    {"温度传感器标记标签", "传感器", "Sensor"},
    {"温度值标记标签", "温度", "TEMP"},
    {"读取单体信息选择框", "读取单体信息", "Read Cell Info"},
    {"计划读取BIC编号标记标签1", "计划读取第", "Plan to read No."},
    {"计划读取BIC编号标记标签2", "号BIC单体信息", "BIC cell Info"},
    {"实时BIC编号标记标签1", "当前第", "Now No."},
    {"实时BIC编号标记标签2", "号BIC,电路板温度", "BIC,PCB TEMP is"},
    {"系统安装BIC数量标记标签1", "系统安装了", "System have"},
    {"系统安装BIC数量标记标签2", "个BIC", "BICs"},
    {"主接触器标记框", "主接触器", "Main Relay"},
    {"低压供电12V值标记标签", "12V供电电源", "BMS 12V voltage"},
    // additional information
    {"最高单体电压位置标题标签", "最高单体电压位置", "Max voltage cell location"},
    {"最低单体电压位置标题标签", "最低单体电压位置", "Min voltage cell location"},
    {"最高温度点位置标题标签", "最高温度点位置", "Max temperature location"},
    {"最低温度点位置标题标签", "最低温度点位置", "Min temperature location"},
    {"最高温度的BIC电路板标题标签", "最高温度的BIC电路板", "Max temperature BIC"},
    {"最低温度的BIC电路板标题标签", "最低温度的BIC电路板", "Min temperature BIC"},
    {"BMC固件版本标题", "BMC固件版本", "BMC firmware version"},
    {"读BMC主机版本按钮", "读取", "Read"},
    {"剩余电量标记标签", "剩余电量", "Remaining kWh"},
    {"读剩余KWH按钮", "读取", "Read"},
    // control
    {"高压上电控制分组框", "直流高压控制", "HVDC Control"},
    // data records
    {"本次运行时间标题", "本次运行时间（秒）", "This time running sec"},
    {"读本次运行时间按钮", "读取", "Read"},
    {"BMS累计运行时间标题", "BMS累计运行时间（秒）", "Cumulative running sec"},
    {"读BMS累计运行时间按钮", "读取", "Read"},
    {"运行时间小计1标题", "运行时间小计1（秒）", "Subtotal 1 running sec"},
    {"读运行时间小计1按钮", "读取", "Read"},
    {"清时间小计1按钮", "清零", "Zero"},
    {"运行时间小计2标题", "运行时间小计2（秒）", "Subtotal 2 running sec"},
    {"读运行时间小计2按钮", "读取", "Read"},
    {"清时间小计2按钮", "清零", "Zero"},
    {"总累计充电电量标题", "总累计充电电量（kWh）", "Cumulative charge kWh"},
    {"充电电量小计1标题", "充电电量小计1（kWh）", "Subtotal 1 charge kWh"},
    {"充电电量小计2标题", "充电电量小计2（kWh）", "Subtotal 2 charge kWh"},
    {"读总累计充电电量按钮", "读取", "Read"},
    {"读充电电量小计1按钮", "读取", "Read"},
    {"清充电电量小计1按钮", "清零", "Zero"},
    {"读充电电量小计2按钮", "读取", "Read"},
    {"清充电电量小计2按钮", "清零", "Zero"},
    {"总累计放电电量标题", "总累计放电电量（kWh）", "Cumulative discharge kWh"},
    {"放电电量小计1标题", "放电电量小计1（kWh）", "Subtotal 1 discharge kWh"},
    {"放电电量小计2标题", "放电电量小计2（kWh）", "Subtotal 2 discharge kWh"},
    {"读总累计放电电量按钮", "读取", "Read"},
    {"读放电电量小计1按钮", "读取", "Read"},
    {"清放电电量小计1按钮", "清零", "Zero"},
    {"读放电电量小计2按钮", "读取", "Read"},
    {"清放电电量小计2按钮", "清零", "Zero"},
    // parameter calibration
    {"设置提示信息标签", "保存设定后，请务必多次重新读取各个参数，仔细核对是否正确！",
     "After saving the settings, be sure to re read each parameter several times and carefully check whether it is correct!"},
    {"方式1分组框", "方式1", "Method 1"},
};
} // namespace

// The span points straight at the constant array, which lasts as long as the program, so callers
// may keep it and nothing is copied. Its length comes from the array, so a new row needs no count
// to be changed anywhere. Several controls may share a text, as the many "读取" buttons do, but each
// has its own row because the object names differ. A new control needs both languages filled in,
// the Chinese text second and the English third; swapping them would still compile, since all
// three are plain strings.
std::span<const Caption> bmsCaptionTable() { return kCaptions; }

} // namespace bms
