/*
 * Binds the account menu names to the online handlers and supplies a default automatic login.
 */
#include "sheet/AccountCommands.h"

#include "online/AccountMenu.h"
#include "sheet/Form1.h"

using namespace Qt::StringLiterals;

namespace sheet {

void AccountCommands::install(Form1& main) {
    main.setMenuHandler(u"OnLine"_s, &online::OnLine_Click);
    main.setMenuHandler(u"Cancel"_s, &online::Cancel_Click);
    main.setMenuHandler(u"Reg"_s, &online::Reg_Click);
    // Reached through the class, not through main: a login set earlier stays.
    if (!Form1::services().autoLogin)
        Form1::services().autoLogin = [](Form1&) { online::AutoLogin(); };
}

} // namespace sheet
