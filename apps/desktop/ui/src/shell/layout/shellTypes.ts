// What the application shell is given by `DesktopApp`, and what it hands to
// the pieces mounted in it (title bar, ribbon, palette, dialogs, the
// invisible services: preferences, autosave, close guard). A piece reads the
// `ShellContext` and acts through it; the shell owns the flows (open, load,
// close, save by kind) and the transient window state.
import type { ReactNode } from 'react';
import type { ModelSource } from '../../app/modelSource';
import type { OpenFunction } from '../../app/openQueue';
import type { AiIntegration } from '../../app/ports';
import type { PreferencesPort } from '../bridge/preferences';
import type { CloseGuardPort, RecoveryEntry, RecoveryPort, UnsavedAnswer, UnsavedQuestion } from '../bridge/recovery';
import type { ShellServices } from '../services/services';
import type { Keymap } from '../../store/keymap';
import type { UiState, UiStore } from '../../store/uiStore';
import type { RecentFile } from '../../ui/recentFiles';
import type { ViewerEngine } from '../../viewer/ViewerEngine';
import type { PartController } from '../../part/PartController';
import type { CommandRecord, CommandRegistry, CommandRunner, RegistryLists } from '../../workbench/commands';

export interface AppInfo {
  name: string;
  version: string;
  kernel: string;
  commit?: string;
  buildDate?: string;
  [more: string]: unknown;
}

// What `DesktopApp` keeps for the AI-assistants dialog.
export interface AiStatus {
  available: boolean;
  connectedClients: number;
  names?: string[];
  mcpCommand?: string;
  [more: string]: unknown;
}

export type ToolPanel =
  | 'measure' | 'section' | 'mass' | 'parameters' | 'bom' | 'interference' | 'explode' | 'check' | 'surface' | 'reference' | 'appearance';

export type ShellDialog =
  | 'preferences' | 'ai' | 'about' | 'licenses' | 'shortcuts' | 'signIn' | 'export' | 'importDxf' | 'insert' | 'newDrawing' | 'drawingExport';

export type { UnsavedAnswer, UnsavedQuestion };

// An editor that takes over the models of one kind: the shell hands it the
// models the program lists and asks it to save, rebuild and forget them.
export interface KindEditor {
  kind: import('../../store/types').ModelKind;
  // Shows a listed model; the shell has added its summary already.
  load(summary: import('../../store/types').ModelSummary): Promise<void>;
  save?(modelId: string): Promise<boolean>;
  rebuild?(modelId: string): void;
  // After the model was closed.
  forget?(modelId: string): void;
  dispose(): void;
}

// What an editor is made with, once per window.
export interface EditorHost {
  store: UiStore;
  source: ModelSource;
  engine(): ViewerEngine | null;
  onSaved(path: string): void;
}

export interface ShellContext {
  store: UiStore;
  source: ModelSource;
  engine: ViewerEngine | null;
  // The part controller while part editing is available.
  part: PartController | null;
  appName: string;
  titleBarInset: number;
  kernelName: string | null;
  appInfo: AppInfo | null;
  aiStatus: AiStatus;
  aiIntegration?: AiIntegration;
  loadLicences?: () => Promise<string>;
  preferences?: PreferencesPort;
  recovery?: RecoveryPort;
  closeGuard?: CloseGuardPort;
  recentFiles: readonly RecentFile[];
  openRecent(path: string): void;
  removeRecent(path: string): void;
  clearRecent(): void;
  fullScreen: boolean;
  toggleFullScreen?: () => void;
  dragActive: boolean;
  // The account, update and version services (absent in a window without
  // them).
  services?: ShellServices;

  // The flows.
  busy: boolean;
  openFile: OpenFunction;
  // The user's close: asks about unsaved changes first; true when closed.
  closeModel(modelId: string): Promise<boolean>;
  // Closes without a question; true when closed.
  closeModelNow(modelId: string): Promise<boolean>;
  closeAll(): Promise<boolean>;
  // Saves by kind; true when saved.
  saveModel(modelId: string): Promise<boolean>;
  // Shows the unsaved-changes question and waits for the answer.
  ask(question: UnsavedQuestion): Promise<UnsavedAnswer>;
  question: UnsavedQuestion | null;
  answerQuestion(answer: UnsavedAnswer): void;
  // Attaches the models the program has and the window does not show yet.
  syncModels(): Promise<void>;
  // A model was saved to this path (the recent files learn it).
  onSaved(path: string): void;
  // Opened recovery snapshots are loaded like any other model.
  loadSummary(summary: import('../../store/types').ModelSummary): Promise<void>;
  recoveryOffer: readonly RecoveryEntry[];
  setRecoveryOffer(entries: readonly RecoveryEntry[]): void;

  // Window state.
  dialog: ShellDialog | null;
  settingsTab: string;
  openDialog(dialog: ShellDialog | null, settingsTab?: string): void;
  paletteOpen: boolean;
  setPaletteOpen(open: boolean): void;
  leftOpen: boolean;
  rightOpen: boolean;
  setLeftOpen(open: boolean): void;
  setRightOpen(open: boolean): void;
  toolPanel: ToolPanel | null;
  setToolPanel(panel: ToolPanel | null): void;
  // The column holding the tool panel while one is shown (overlays centred
  // over the viewport keep clear of it), else null.
  toolColumn: HTMLElement | null;
  // The section plane across all models, or off again.
  toggleSection(): void;
  // The render view on with the settings it had last, or off.
  toggleRender(): void;
  // The "Capture image" dialog over the viewport.
  openCapture(): void;

  // The editors of model kinds, and the one editor tool that is on (the
  // shell's Escape turns it off).
  editors: readonly KindEditor[];
  editorTool: string | null;
  setEditorTool(tool: string | null): void;
  // The navigation tool that is on (pan, rotate, zoom, …), or null.
  navigationTool: string | null;

  // Commands.
  registry: CommandRegistry;
  runner: CommandRunner;
  keymap: Keymap;
}

// The pieces mounted in the shell. Each is optional; the shell shows a
// plain stand-in for a missing title bar and ribbon, and a plain question
// for unsaved changes.
export interface ShellParts {
  titleBar?: (ctx: ShellContext) => ReactNode;
  ribbon?: (ctx: ShellContext) => ReactNode;
  // Rendered always; shows itself while `ctx.paletteOpen`.
  palette?: (ctx: ShellContext) => ReactNode;
  // Every dialog of the window, driven by `ctx.dialog` and
  // `ctx.recoveryOffer`.
  dialogs?: (ctx: ShellContext) => ReactNode;
  // The one tool panel at the viewport's top left while `ctx.toolPanel`
  // names one.
  toolPanel?: (ctx: ShellContext) => ReactNode;
  // Above the toasts (the update notice).
  toastTop?: (ctx: ShellContext) => ReactNode;
  // The unsaved-changes question while `ctx.question` is set.
  unsavedQuestion?: (ctx: ShellContext) => ReactNode;
  // The application commands, in their order.
  appCommands?: (ctx: ShellContext) => CommandRecord[];
  // The part editor's commands (first in the registry).
  partCommands?: (ctx: ShellContext) => CommandRecord[];
  // Renaming and deleting features from the keyboard commands.
  featureEdits?: (ctx: ShellContext) => { canRename: boolean; canDelete: boolean; rename(): void; delete(): void };
  // The top of the left pane (the part's history, or the open feature
  // editor, which hides the model browser while it is open).
  leftPanel?: (ctx: ShellContext) => ReactNode;
  // The assembly editor's commands (after the part commands).
  assemblyCommands?: (ctx: ShellContext) => CommandRecord[];
  // Made once per window.
  editors?: (host: EditorHost) => KindEditor[];
  // Covers the left pane (and keeps it open) while `leftCoverOpen` holds.
  leftCover?: (ctx: ShellContext) => ReactNode;
  leftCoverOpen?: (state: UiState) => boolean;
  // What of the store the editors' commands and slots read beyond what the
  // shell watches; the shell renders again when this text changes.
  watch?: (state: UiState) => string;
  // Overlays of the viewport (the empty-part card, the sketch prompt, the
  // Move Component pill).
  viewportOverlay?: (ctx: ShellContext) => ReactNode;
  // The drawing editor's command list, joined into the registry after the
  // assembly's, and the sketcher's (last; hidden while no sketch is open).
  editorCommands?: (ctx: ShellContext) => Pick<RegistryLists, 'drawing' | 'sketch'>;
  // Context providers of the editors' controllers, around the whole window.
  providers?: (ctx: ShellContext, children: ReactNode) => ReactNode;
  // Shown in place of the 3D inspector while it returns something.
  rightPane?: (ctx: ShellContext) => ReactNode;
  // Sections the inspector shows above its own for the active model.
  inspectorSections?: (ctx: ShellContext) => ReactNode;
  // A picture given to the open function (chosen, dropped, handed over by
  // the system): placed in the active part as a reference image.
  openImage?: (ctx: ShellContext, path: string) => Promise<void>;
  // Saves a model whose kind an editor saves itself; undefined leaves the
  // model to the shell's own saving.
  saveModel?: (ctx: ShellContext, modelId: string) => Promise<boolean> | undefined;
  // While a drawing is active: whether a command still applies, and the
  // drawing command a part command's menu item or shortcut runs instead.
  appliesOnDrawingSheet?: (id: string) => boolean;
  drawingCounterpart?: (id: string) => string | undefined;
}
