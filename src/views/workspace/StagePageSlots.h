#pragma once

// Where the workspace window gets the pages it does not build itself: the seven stage pages,
// the welcome page, the new-project sheet and the model chooser sheet. Each slot's default, in
// StagePageSlots.cpp, builds the real page. Tests and the screens program may replace a slot,
// for instance with a labelled placeholder.

#include "model/WorkspaceEnums.h"

#include <QString>

#include <functional>
#include <memory>

class QDialog;
class QWidget;

namespace parvel {

class ProjectSessionRegistry;
class WorkspaceStore;

// What a stage page is built with. The store is the project's; the page keeps it for its life
// (the window builds a page per store and stage once, then switches between them).
struct StagePageContext {
    std::shared_ptr<WorkspaceStore> store;
    ProjectSessionRegistry *registry = nullptr;
    // Opens the model chooser for the active workspace when it may open; otherwise nothing.
    std::function<void()> chooseModel;
};

using StagePageFactory = std::function<QWidget *(const StagePageContext &, QWidget *parent)>;
using WelcomePageFactory = std::function<QWidget *(ProjectSessionRegistry &, QWidget *parent)>;
// A sheet: a dialog the window opens window-modal, deletes on close, and whose finished()
// clears the request that opened it.
using NewProjectSheetFactory = std::function<QDialog *(ProjectSessionRegistry &, QWidget *parent)>;
using ModelChooserFactory
    = std::function<QDialog *(std::shared_ptr<WorkspaceStore>, QWidget *parent)>;

namespace StagePageSlots {

// Documents has no page of its own: it shows the Project page.
QWidget *makeStagePage(WorkspaceSection section, const StagePageContext &context, QWidget *parent);
QWidget *makeWelcomePage(ProjectSessionRegistry &registry, QWidget *parent);
QDialog *makeNewProjectSheet(ProjectSessionRegistry &registry, QWidget *parent);
QDialog *makeModelChooser(std::shared_ptr<WorkspaceStore> store, QWidget *parent);

// Replace a slot (an empty function restores its default).
void setStagePage(WorkspaceSection section, StagePageFactory factory);
void setWelcomePage(WelcomePageFactory factory);
void setNewProjectSheet(NewProjectSheetFactory factory);
void setModelChooser(ModelChooserFactory factory);

// A stand-in for a page or sheet a test does not exercise: `name` centred, muted.
QWidget *placeholderPage(const QString &name, QWidget *parent);
QDialog *placeholderSheet(const QString &name, QWidget *parent);

} // namespace StagePageSlots

} // namespace parvel
