// The document commands and the application's menus: figure commands with
// their check, radio and mixed states, grids, mouse modes, layouts with
// undo, the menus an application declares (Plots, Language, Paste As,
// Copy As), the context menu, the help window, the states of commands run
// by their keys, and the About box's texts.
#include <QApplication>
#include <QClipboard>
#include <QMenuBar>

#include "EXE/about_box.h"
#include "EXE/app_menus.h"
#include "EXE/commands.h"
#include "EXE/figure_view_commands.h"
#include "EXE/qt_text.h"
#include "app/runtime/view_settings.h"
#include "shell/shell_fixture.h"

namespace kvx::testing {
namespace {

const std::string kLongName(80, 'm');

// Two figures, a menu with an 80-byte entry, an import and two exports,
// two languages with their own titles and help texts.
const std::string kMenusApp = R"(beginlanguage "en;English"
title "Menus"
help
{@
Menus help
@}
endlanguage
beginlanguage "fr;Francais"
title "Menus fr"
help
{@
Aide
@}
endlanguage
variable a = 1
beginmenu "Gain"
menu "Double" a = 2 * a
menu ")" + kLongName + R"(" a = 1
endmenu
import "Number" _enable(true) a = length(_xdata)
export "Lines" _xdata = ['a', 10, 'b']
export "Value" _xdata = repmat('x', 1, a)
figure "Wave"
draw plot(0:0.5:6, a * sin(0:0.5:6))
figure "Bars"
draw plot([1, 2, 3], [3, 1, 2])
)";

class Commands : public ShellTest {
protected:
    void load(const std::string& source) {
        loadApplication(source.c_str());
        commands()->packageLoaded();
    }
    DocumentCommands* commands() { return frame->commands(); }
    // Runs a command and brings the instance's flags and views up to date.
    void run(int32_t id) {
        commands()->perform(id);
        processInstanceFlags(host.holder());
        document->refreshChangedViews();
    }
    int check(int32_t id) {
        commands()->update(commands()->action(id));
        return commands()->checkState(id);
    }
    bool enabled(int32_t id) {
        QAction* item = itemOf(id);
        commands()->update(item);
        return item->isEnabled();
    }
    // The action of a command: the table's, else an item of the menus.
    QAction* itemOf(int32_t id, QWidget* menu = nullptr) {
        if (menu == nullptr && commands()->action(id) != nullptr) return commands()->action(id);
        for (QAction* a : (menu != nullptr ? menu : frame->menuBar())->actions()) {
            if (a->menu() != nullptr) {
                if (QAction* found = itemOf(id, a->menu())) return found;
            } else if (!a->isSeparator() && a->data().toInt() == id) {
                return a;
            }
        }
        return nullptr;
    }
    QStringList menuTitles(QWidget* menu) {
        QStringList titles;
        for (QAction* a : menu->actions()) titles << (a->isSeparator() ? QStringLiteral("-") : a->text());
        return titles;
    }
    QMenu* menuNamed(const QString& title) {
        const int32_t p = findMenuPosition(frame->menuBar(), title);
        return p >= 0 ? frame->menuBar()->actions().at(p)->menu() : nullptr;
    }
    // The first command id of the entry table with this kind.
    int32_t firstOfKind(int32_t kind, int skip = 0) {
        for (int32_t i = 0; i < appMenuRowCount(); ++i)
            if (appMenuRow(i).kind == kind && appMenuRow(i).id >= 0 && skip-- == 0) return appMenuRow(i).id;
        return -1;
    }
};

TEST_F(Commands, GridNoneBasicFullAreRadioItems) {
    load(kMenusApp);
    const int32_t id = document->instanceId();
    selectAllSubplots(id, host.block(), true);
    const struct {
        int32_t command;
        uint32_t set, clear;
    } cases[] = {
        {10062, 0x40000, 0x30000},
        {10060, 0x10000, 0x60000},  // None stores the no-grid bit, both grid bits cleared
        {10061, 0x20000, 0x50000},
        {10060, 0x10000, 0x60000},
    };
    for (const auto& c : cases) {
        run(c.command);
        uint32_t common = 0, available = 0, mixed = 0;
        getSelectionOptionFlags(id, host.block(), &common, &available, &mixed);
        EXPECT_EQ(common & c.set, c.set) << c.command;
        EXPECT_EQ(common & c.clear, 0u) << c.command;
        for (int32_t radio = 10060; radio <= 10062; ++radio)
            EXPECT_EQ(check(radio), radio == c.command ? 1 : 0) << c.command << " radio " << radio;
    }
}

TEST_F(Commands, FrameShowsMixedThenAppliesToAll) {
    load(kMenusApp);
    const int32_t id = document->instanceId();
    run(10151);  // 1 x 2
    InstanceRecord* record = findInstanceRecord(id, host.block());
    record->selectedMask = 2;
    run(12003);  // Bars in the second subplot
    record->selectedMask = 3;
    ASSERT_TRUE(enabled(10050));
    record->selectedMask = 1;
    run(10050);
    record->selectedMask = 3;
    EXPECT_EQ(check(10050), 2) << "the two subplots disagree";
    EXPECT_FALSE(commands()->action(10050)->icon().isNull()) << "the mixed state has its icon";
    run(10050);
    EXPECT_EQ(check(10050), 1) << "the common bit was 0: all get it";
    EXPECT_TRUE(commands()->action(10050)->icon().isNull());
}

TEST_F(Commands, MouseModeIsSharedAndShownAsRadio) {
    load(kMenusApp);
    QAction* zoom = commands()->action(10021);
    EXPECT_EQ(zoom->shortcut(), QKeySequence(QStringLiteral("Ctrl+2")));
    zoom->trigger();
    EXPECT_EQ(host.block()->mouseMode, 2);
    EXPECT_NE(*findInstanceFlags(document->instanceId(), host.block()) & 0x100, 0) << "asked to redraw";
    for (int32_t command = 10020; command <= 10024; ++command)
        EXPECT_EQ(check(command), command == 10021 ? 1 : 0) << command;
}

TEST_F(Commands, LayoutThenUndoRestoresTheGrid) {
    load(kMenusApp);
    const int32_t id = document->instanceId();
    run(10154);
    int32_t rows = 0, columns = 0;
    getSubplotGrid(id, host.block(), &rows, &columns);
    EXPECT_EQ(rows, 2);
    EXPECT_EQ(columns, 3);
    EXPECT_EQ(check(10154), 1);
    EXPECT_EQ(check(10150), 0);
    EXPECT_TRUE(document->isModified());
    FigureViewCommands* viewCommands = figureViewCommands(view);
    viewCommands->updateActions();
    viewCommands->undo()->trigger();
    getSubplotGrid(id, host.block(), &rows, &columns);
    EXPECT_EQ(rows, 1);
    EXPECT_EQ(columns, 1);
    EXPECT_EQ(check(10150), 1);
}

TEST_F(Commands, ApplicationMenusPlotsAndEditSubmenus) {
    load(kMenusApp);
    const QStringList bar = menuTitles(frame->menuBar());
    const int32_t edit = static_cast<int32_t>(bar.indexOf(QStringLiteral("&Edit")));
    ASSERT_GE(edit, 0);
    EXPECT_EQ(bar.mid(edit, 4), (QStringList{"&Edit", "Gain", "&Plots", "F&igure"}));
    QStringList editItems = menuTitles(menuNamed(QStringLiteral("&Edit")));
    EXPECT_EQ(editItems.mid(6), (QStringList{"Pr&eferences", "Copy As", "Paste As", "Language"}));
    const QStringList gain = menuTitles(menuNamed(QStringLiteral("Gain")));
    ASSERT_EQ(gain.size(), 2);
    EXPECT_EQ(gain.at(1), QString::fromStdString(kLongName.substr(0, 60)));
    EXPECT_EQ(menuTitles(menuNamed(QStringLiteral("&Plots"))), (QStringList{"&Remove", "-", "Wave", "Bars"}));
    // Built again: nothing doubles.
    commands()->buildAppMenus(true);
    EXPECT_EQ(menuTitles(frame->menuBar()), bar);
}

TEST_F(Commands, CopyAsAndPasteAsGoThroughTheClipboard) {
    load(kMenusApp);
    const int32_t lines = firstOfKind(kAppMenuCopyAs), value = firstOfKind(kAppMenuCopyAs, 1);
    const int32_t number = firstOfKind(kAppMenuPasteAs);
    ASSERT_GT(lines, 0);
    ASSERT_GT(number, 0);
    run(lines);
    EXPECT_EQ(QApplication::clipboard()->text(), QStringLiteral("a\nb")) << "line feeds stay line feeds";
    QApplication::clipboard()->setText(QStringLiteral("xyz"));
    ASSERT_TRUE(enabled(number));
    run(number);
    run(value);
    EXPECT_EQ(QApplication::clipboard()->text(), QStringLiteral("xxx")) << "the import handler ran";
}

TEST_F(Commands, ClipboardHashRotatesAndSignExtends) {
    const struct {
        const char* bytes;
        int32_t length, hash;
    } cases[] = {
        {"", 0, 0},
        {"a", 1, 0x61},
        {"ab", 2, (0x61 << 1) ^ 0x62},
        {"a\0b", 3, 0x61},                      // up to the first zero byte
        {"\xc3", 1, static_cast<int32_t>(0xFFFFFFC3)},  // sign-extended
        {"\xc3" "a", 2, static_cast<int32_t>((0xFFFFFFC3u << 1 | 1u) ^ 0x61u)},  // the top bit comes round
    };
    for (const auto& c : cases) EXPECT_EQ(clipboardHash(c.bytes, c.length), c.hash) << c.bytes;
}

TEST_F(Commands, ItemTextsAreCutAtACharacterBoundary) {
    std::string name(59, 'x');
    name += "\xc3\xa9tail";  // é across the 60-byte limit
    EXPECT_EQ(menuItemText(name.data(), static_cast<int32_t>(name.size())), QString::fromStdString(std::string(59, 'x')));
    EXPECT_EQ(menuItemText("\xc3\xa9", 2), QString::fromUtf8("\xc3\xa9"));
}

TEST_F(Commands, NoAppMenusKeepsTheApplicationsMenusAndAbout) {
    load("userinterface noappmenus\n" + kMenusApp);
    EXPECT_EQ(menuTitles(frame->menuBar()), (QStringList{"Gain", "&Help"}));
    EXPECT_EQ(menuTitles(menuNamed(QStringLiteral("&Help"))), (QStringList{"&About This Application..."}));
    // A language change rebuilds the application's menus without an Edit
    // menu to find them by: they are replaced, not doubled.
    const int32_t french = firstOfKind(kAppMenuLanguage, 1);
    ASSERT_GT(french, 0);
    run(french);
    EXPECT_EQ(menuTitles(frame->menuBar()), (QStringList{"Gain", "&Help"}));
}

TEST_F(Commands, ContextMenuFollowsTheFigureOptions) {
    const struct {
        const char* options;
        QStringList firstItems;  // empty: no menu
    } cases[] = {
        {"", {"&Plots", "-", "&Locked Scale"}},
        {"userinterface nofigoptions\n", {"&Remove", "-", "Wave"}},  // the Plots popup alone
        {"userinterface noplotchoice\n", {"&Locked Scale", "-", "Log &X"}},
        {"userinterface nofigoptions noplotchoice\n", {}},
    };
    for (const auto& c : cases) {
        TearDown();
        SetUp();
        load(c.options + kMenusApp);
        std::unique_ptr<QMenu> menu(commands()->buildContextMenu(view));
        if (c.firstItems.isEmpty()) {
            EXPECT_EQ(menu, nullptr) << c.options;
            continue;
        }
        ASSERT_NE(menu, nullptr) << c.options;
        EXPECT_EQ(menuTitles(menu.get()).mid(0, 3), c.firstItems) << c.options;
    }
}

TEST_F(Commands, LanguageSwitchRefreshesMenusTitleAndHelp) {
    load(kMenusApp);
    QAction* help = commands()->action(kCmdFileHelp);
    ASSERT_TRUE(enabled(kCmdFileHelp));
    EXPECT_EQ(help->text(), QStringLiteral("Menus Help\tF1")) << "the title is known from the load on";
    commands()->perform(kCmdFileHelp);
    ASSERT_NE(commands()->helpWindow(), nullptr);
    EXPECT_EQ(commands()->helpWindow()->windowTitle(), QStringLiteral("Menus Help"));
    const int32_t french = firstOfKind(kAppMenuLanguage, 1);
    ASSERT_GT(french, 0);
    run(french);
    commands()->update(help);
    EXPECT_EQ(help->text(), QStringLiteral("Menus fr Help\tF1"));
    EXPECT_EQ(commands()->helpWindow()->windowTitle(), QStringLiteral("Menus fr Help"));
    EXPECT_TRUE(commands()->helpWindow()->editor()->toPlainText().contains(QStringLiteral("Aide")));
    EXPECT_TRUE(frame->windowTitle().startsWith(QStringLiteral("Menus fr")));
}

TEST_F(Commands, HelpIsDisabledWithoutHelpText) {
    loadApplication();
    commands()->packageLoaded();
    EXPECT_FALSE(enabled(kCmdFileHelp));
    EXPECT_EQ(commands()->action(kCmdFileHelp)->text(), QStringLiteral("Counting Help\tF1"));
}

// The Help item is disabled from the load on: F1 opens no window, and a
// stale enabled state is asked again before the command runs.
TEST_F(Commands, F1WithoutHelpTextOpensNoWindow) {
    loadApplication();
    commands()->packageLoaded();
    showActiveFrame();
    QTest::keyClick(view, Qt::Key_F1);
    EXPECT_EQ(commands()->helpWindow(), nullptr) << "F1 ran the disabled command";
    QAction* help = commands()->action(kCmdFileHelp);
    help->setEnabled(true);
    help->trigger();
    EXPECT_EQ(commands()->helpWindow(), nullptr) << "a stale state let the command run";
    // With a help text F1 opens it.
    TearDown();
    SetUp();
    load(kMenusApp);
    showActiveFrame();
    QTest::keyClick(view, Qt::Key_F1);
    ASSERT_NE(commands()->helpWindow(), nullptr);
    EXPECT_TRUE(commands()->helpWindow()->isVisible());
}

// A handler run that stored results (here a menu entry's, run by the
// runtime without the shell asking) leaves the command states current:
// Undo is enabled at once.
TEST_F(Commands, StatesAreCurrentAfterAHandlerRun) {
    load(kMenusApp);
    FigureViewCommands* viewCommands = figureViewCommands(view);
    viewCommands->updateActions();
    ASSERT_FALSE(viewCommands->undo()->isEnabled());
    const int32_t gain = firstOfKind(kAppMenuEntry);
    ASSERT_GT(gain, 0);
    ASSERT_EQ(runAppMenuCommand(gain, host.holder(), document->instanceId()), kOk);
    ASSERT_TRUE(canUndoInstance(host.block(), document->instanceId()));
    EXPECT_TRUE(viewCommands->undo()->isEnabled());
}

// The state an application starts in is the oldest undo level, even when
// its init handler lays out the subplots with built-ins that push levels:
// Undo is disabled after the load and after Reset Data, and undoing a
// user's action comes back to the laid-out figure.
TEST_F(Commands, StartStateIsTheOldestUndoLevel) {
    load(kLaidOutApp);
    const int32_t id = document->instanceId();
    FigureViewCommands* viewCommands = figureViewCommands(view);
    struct Layout {
        int32_t figure[2];
        double plotLeft[2];
        uint8_t freeLayout;
        bool operator==(const Layout&) const = default;
    };
    auto layout = [&] {
        const InstanceRecord* inst = findInstanceRecord(id, host.block());
        Layout l{};
        for (int i = 0; i < 2; ++i) {
            l.figure[i] = inst->subplots[i].figure;
            l.plotLeft[i] = inst->subplots[i].axes.transformValid ? inst->subplots[i].axes.plotLeft : -1.0;
        }
        l.freeLayout = inst->freeLayout;
        return l;
    };
    const Layout start = layout();
    ASSERT_EQ(start.freeLayout, 1);
    ASSERT_GE(start.figure[1], 0);
    for (const bool afterReset : {false, true}) {
        SCOPED_TRACE(afterReset ? "after Reset Data" : "after the load");
        viewCommands->updateActions();
        EXPECT_FALSE(canUndoInstance(host.block(), id));
        EXPECT_FALSE(viewCommands->undo()->isEnabled());
        // Undo here changes nothing.
        ASSERT_EQ(undoInstance(id, host.holder()), kOk);
        processInstanceFlags(host.holder());
        EXPECT_EQ(layout(), start);
        // A user's action is undone back to the start state, laid out.
        const int32_t gain = firstOfKind(kAppMenuEntry);
        ASSERT_EQ(runAppMenuCommand(gain, host.holder(), id), kOk);
        processInstanceFlags(host.holder());
        ASSERT_TRUE(canUndoInstance(host.block(), id));
        ASSERT_EQ(undoInstance(id, host.holder()), kOk);
        processInstanceFlags(host.holder());
        EXPECT_EQ(layout(), start);
        EXPECT_FALSE(canUndoInstance(host.block(), id));
        ASSERT_EQ(redoInstance(id, host.holder()), kOk);
        processInstanceFlags(host.holder());
        EXPECT_EQ(layout(), start);
        frame->resetDataAction()->trigger();
        processInstanceFlags(host.holder());
        ASSERT_EQ(layout(), start);
    }
}

// The About box names the application once: an empty first line, the
// application's about text (its title first) as body, the credit last.
TEST_F(Commands, AboutShowsTheTitleOnce) {
    load(kMenusApp);
    commands()->perform(kCmdAbout);
    AboutBox* box = nullptr;
    for (QWidget* w : QApplication::topLevelWidgets())
        if (auto* b = qobject_cast<AboutBox*>(w); b != nullptr && b->isVisible()) box = b;
    ASSERT_NE(box, nullptr);
    EXPECT_EQ(box->firstLine(), QString());
    EXPECT_EQ(box->lastLine(), aboutCreditLine());
    EXPECT_EQ(box->body(), qStringFromEngineText(document->composeAboutText()));
    EXPECT_EQ(aboutBodyLines(box->body()).value(0), QStringLiteral("Menus"));
    const QString all = box->firstLine() + '\n' + box->body() + '\n' + box->lastLine();
    EXPECT_EQ(all.count(QStringLiteral("Menus")), 1) << all.toStdString();
    box->close();
}

TEST_F(Commands, TitleTextIsCutTo120Characters) {
    const std::string title(150, 't');
    load("title \"" + title + "\"\nhelp\n{@\nSome help\n@}\nvariable a = 1\n");
    commands()->perform(kCmdFileHelp);
    ASSERT_NE(commands()->helpWindow(), nullptr);
    EXPECT_EQ(commands()->helpWindow()->windowTitle(), QString::fromStdString(title.substr(0, 120)) + " Help");
    EXPECT_TRUE(commands()->helpWindow()->editor()->toPlainText().contains(QStringLiteral("Some help")));
}

}  // namespace
}  // namespace kvx::testing
