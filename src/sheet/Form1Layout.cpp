/*
 * Holds the main window's menu and frame lines as two constant tables. The menu is a flat list in
 * which each entry names its parent, so the tree has to be rebuilt from those names. Both tables
 * are function-local statics, built on the first call and returned by reference, so a caller may
 * keep the reference while the program runs but can't change the contents.
 */
#include "Form1Layout.h"

using namespace Qt::StringLiterals;

namespace sheet {

// A parent stands before its children, so one pass in list order can attach each entry to a menu
// that already exists: BianJi, then DataLine below it, then TongBuUP below DataLine. Keep that
// order when adding entries.
const std::vector<Form1Layout::MenuEntry>& Form1Layout::menu() {
    // These must equal the names of the three top-level entries below, since a child finds its
    // menu by this text and not by its caption; 帮助 is the caption of both BangZhu and BangZhu2.
    const QString file = u"WenJian"_s, edit = u"BianJi"_s, help = u"BangZhu"_s;
    // Name and index together identify an entry: MenuFenye2 occurs twice, as separator 0 and as
    // the checked default worker 1. Cancel is the one entry that starts hidden.
    static const std::vector<MenuEntry> m{
        {u"WenJian"_s, -1, u"文件"_s, {}, true, false},
        {u"OnLine"_s, -1, u"登录"_s, file, true, false},
        {u"Cancel"_s, -1, u"注销"_s, file, false, false},
        {u"Reg"_s, -1, u"注册帐号"_s, file, true, false},
        {u"RegLine"_s, -1, u"-"_s, file, true, false},
        {u"BaoCun"_s, -1, u"保存本月记录"_s, file, true, false},
        {u"CunBeiJing"_s, -1, u"另存为背景图片"_s, file, true, false},
        {u"wu7"_s, -1, u"-"_s, file, true, false},
        {u"DuoRen"_s, -1, u"多人记工"_s, file, true, false},
        {u"MenuDadmAdd"_s, -1, u"新增员工"_s, u"DuoRen"_s, true, false},
        {u"MenuDadmDel"_s, -1, u"删除员工"_s, u"DuoRen"_s, true, false},
        {u"MenuFenye2"_s, 0, u"-"_s, u"DuoRen"_s, true, false},
        {u"MenuFenye2"_s, 1, u"【默认员工】"_s, u"DuoRen"_s, true, true},
        {u"wu3"_s, -1, u"-"_s, file, true, false},
        {u"dayinbenyue"_s, -1, u"打印本月记工情况"_s, file, true, false},
        {u"wu6"_s, -1, u"-"_s, file, true, false},
        {u"Exit"_s, -1, u"退出"_s, file, true, false},
        {u"BianJi"_s, -1, u"编辑"_s, {}, true, false},
        {u"DataLine"_s, -1, u"数据备份"_s, edit, true, false},
        {u"TongBuUP"_s, -1, u"云端备份"_s, u"DataLine"_s, true, false},
        {u"TongBuDOWN"_s, -1, u"本地同步"_s, u"DataLine"_s, true, false},
        {u"wu10"_s, -1, u"-"_s, u"DataLine"_s, true, false},
        {u"TongBuHY"_s, -1, u"还原备份"_s, u"DataLine"_s, true, false},
        {u"wu8"_s, -1, u"-"_s, edit, true, false},
        {u"huanfu"_s, -1, u"更换皮肤"_s, edit, true, false},
        {u"huanzairutu"_s, -1, u"更换程序载入图片"_s, edit, true, false},
        {u"wu4"_s, -1, u"-"_s, edit, true, false},
        {u"MeiRiGongZi"_s, -1, u"每日工资计算"_s, edit, true, false},
        {u"wu5"_s, -1, u"-"_s, edit, true, false},
        {u"qcbyjl"_s, -1, u"清除本月记录"_s, edit, true, false},
        {u"qcqbjl"_s, -1, u"清除全部记录"_s, edit, true, false},
        {u"wu"_s, -1, u"-"_s, edit, true, false},
        {u"MiBao"_s, -1, u"密码保护"_s, edit, true, false},
        {u"BangZhu"_s, -1, u"帮助"_s, {}, true, false},
        {u"BangZhu2"_s, -1, u"帮助"_s, help, true, false},
        {u"GuanYu"_s, -1, u"关于"_s, help, true, false},
        {u"CuoWuText"_s, -1, u"错误代码详解"_s, help, true, false},
        {u"wu9"_s, -1, u"-"_s, help, true, false},
        {u"fankui"_s, -1, u"反馈建议"_s, help, true, false},
        {u"GuanWang"_s, -1, u"访问官网"_s, help, true, false},
        {u"OpenLunTan"_s, -1, u"进入官方论坛"_s, help, true, false},
        {u"wu2"_s, -1, u"-"_s, help, true, false},
        {u"GengXinJiLu"_s, -1, u"更新记录"_s, help, true, false},
        {u"JianChaXinBanBen"_s, -1, u"检查新版本"_s, help, true, false},
    };
    return m;
}

const std::vector<QLine>& Form1Layout::frameLines() {
    static const std::vector<QLine> l{
        {120, 120, 6720, 120},    {120, 120, 120, 8280},    {6720, 120, 6720, 8280},
        {120, 720, 6720, 720},    {3360, 720, 3360, 8280},  {3480, 720, 3480, 8280},
        {3480, 5040, 6720, 5040}, {3480, 5520, 6720, 5520}, {120, 8280, 6720, 8280},
    };
    return l;
}

} // namespace sheet
