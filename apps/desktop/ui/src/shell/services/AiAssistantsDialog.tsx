// The AI-assistants dialog: whether AI clients are connected right now, the
// installed clients with one action each to register Lumovessa's MCP
// server in them (or remove it), and the generic setup for other clients.
import { Check, ChevronDown, ChevronRight, FileCog, TerminalSquare } from 'lucide-react';
import { type ReactNode, useCallback, useEffect, useRef, useState } from 'react';
import type { AiIntegration } from '../../app/ports';
import { ModalDialog } from '../../ui/ModalDialog';
import { Badge, Button, Spinner } from '../../ui/primitives';
import type { AiStatus } from '../layout/shellTypes';
import { serviceText } from './serviceChannel';

export const kAiDialogWidth = 620;
export const kServerKey = 'lumovessa';

export interface AiClient {
  id: string;
  name: string;
  method: 'config' | 'cli';
  installed: boolean;
  registered: boolean;
  upToDate: boolean;
  configPath: string | null;
  cliPath: string | null;
  preview: string;
}

export interface ClientSetup {
  mcpCommand: string | null;
  clients: AiClient[];
}

export type ClientSituation = 'connected' | 'outdated' | 'disconnected' | 'missing';

export function clientSituation(c: AiClient): ClientSituation {
  if (!c.installed) return 'missing';
  if (c.registered) return c.upToDate ? 'connected' : 'outdated';
  return 'disconnected';
}

export const clientPath = (c: AiClient): string | null => (c.method === 'config' ? c.configPath : c.cliPath);

const kBadges: Record<ClientSituation, string> = {
  connected: 'Connected',
  outdated: 'Needs update',
  missing: 'Not installed',
  disconnected: 'Not connected',
};

// "a", "a and b", "a, b and c".
function joinNames(names: readonly string[]): string {
  if (names.length <= 1) return names[0] ?? '';
  return `${names.slice(0, -1).join(', ')} and ${names[names.length - 1]}`;
}

export function statusLine(ai: AiStatus): string {
  if (ai.connectedClients > 0) {
    const names = [...new Set((ai.names ?? []).map((n) => n.trim()).filter((n) => n !== ''))];
    const who = names.length > 0 ? joinNames(names) : `${ai.connectedClients} ${ai.connectedClients === 1 ? 'session' : 'sessions'}`;
    return `Connected: ${who}. Ask your assistant to work with Lumovessa.`;
  }
  if (ai.available) return 'Ready. Start a chat in a connected AI client — it connects when it first uses a Lumovessa tool.';
  return 'AI control is not available in this window.';
}

function readSetup(value: unknown): ClientSetup {
  const v = (typeof value === 'object' && value !== null ? value : {}) as { mcpCommand?: unknown; clients?: unknown };
  const clients = Array.isArray(v.clients) ? (v.clients.filter((c) => typeof c === 'object' && c !== null && typeof c.id === 'string') as AiClient[]) : [];
  return { mcpCommand: typeof v.mcpCommand === 'string' ? v.mcpCommand : null, clients };
}

type Action = 'connect' | 'disconnect';
interface Outcome {
  ok: boolean;
  text: string;
  detail?: string;
}

// The text of the confirmation box.
export function confirmText(c: AiClient, action: Action): string {
  const path = clientPath(c) ?? '';
  if (c.method === 'config') {
    return action === 'connect'
      ? `Lumovessa will ${c.registered ? 'update' : 'add'} this entry in ${path}. Other servers in the file are kept, and a backup copy is saved next to it first.`
      : `Lumovessa will remove the ${kServerKey} entry from ${path}. Other servers are kept, and a backup copy is saved first.`;
  }
  return action === 'connect'
    ? `Lumovessa will run this command${c.registered ? ' (replacing the existing entry)' : ''}:`
    : `Lumovessa will use ${path} to remove the ${kServerKey} server entry.`;
}

function mcpJson(command: string, core: boolean): string {
  const entry: Record<string, unknown> = { command };
  if (core) entry.args = ['--profile', 'core'];
  return JSON.stringify({ mcpServers: { [kServerKey]: entry } }, null, 2);
}

const Code = ({ children }: { children: ReactNode }) => <code className="rounded bg-surface-2 px-1 font-mono text-xs">{children}</code>;
const Block = ({ children, label }: { children: string; label?: string }) => (
  <pre aria-label={label} className="my-1 max-h-40 select-text overflow-auto whitespace-pre-wrap break-all rounded border border-line bg-surface-2 p-2 font-mono text-xs">
    {children}
  </pre>
);

export function AiAssistantsDialog({ ai, integration, onClose }: { ai: AiStatus; integration: AiIntegration; onClose: () => void }) {
  const [setup, setSetup] = useState<ClientSetup | null>(null);
  const [loadError, setLoadError] = useState<string | null>(null);
  const [loading, setLoading] = useState(false);
  const [working, setWorking] = useState<string | null>(null);
  const [confirm, setConfirm] = useState<{ id: string; action: Action } | null>(null);
  const [outcomes, setOutcomes] = useState<Record<string, Outcome>>({});
  const [missingOpen, setMissingOpen] = useState(false);
  const [otherOpen, setOtherOpen] = useState(false);
  const sequence = useRef(0);

  // Each load has a number; only the latest one's result, error or end
  // counts.
  const load = useCallback(() => {
    const n = ++sequence.current;
    setLoading(true);
    integration.status().then(
      (v) => {
        if (n !== sequence.current) return;
        setSetup(readSetup(v));
        setLoadError(null);
      },
      (e) => {
        if (n === sequence.current) setLoadError(serviceText(e));
      },
    ).finally(() => {
      if (n === sequence.current) setLoading(false);
    });
  }, [integration]);

  useEffect(() => load(), [load]);

  const run = async (c: AiClient, action: Action) => {
    setWorking(c.id);
    setOutcomes(({ [c.id]: _old, ...rest }) => rest);
    let outcome: Outcome;
    try {
      const reply = (await (action === 'connect' ? integration.connect(c.id) : integration.disconnect(c.id))) as {
        ok?: unknown;
        message?: unknown;
        restartHint?: unknown;
      } | null;
      const message = typeof reply?.message === 'string' ? reply.message : '';
      if (reply?.ok === true) {
        const hint =
          typeof reply.restartHint === 'string' && reply.restartHint !== ''
            ? reply.restartHint
            : action === 'connect'
              ? `Restart ${c.name} (or start a new session) to use Lumovessa.`
              : `Restart ${c.name} to apply the change.`;
        outcome = { ok: true, text: `${action === 'connect' ? 'Connected' : 'Disconnected'}. ${hint}`, ...(message ? { detail: message } : {}) };
        setConfirm(null);
      } else {
        outcome = { ok: false, text: message || `Could not ${action} ${c.name}.` };
      }
    } catch (e) {
      outcome = { ok: false, text: serviceText(e) };
    }
    setOutcomes((o) => ({ ...o, [c.id]: outcome }));
    setWorking(null);
    load();
  };

  // The setup's command, else the one the AI status names.
  const shownCommand = setup?.mcpCommand ?? (typeof ai.mcpCommand === 'string' ? ai.mcpCommand : null);
  const present = setup ? setup.clients.filter((c) => clientSituation(c) !== 'missing') : [];
  const missing = setup ? setup.clients.filter((c) => clientSituation(c) === 'missing') : [];

  const row = (c: AiClient) => {
    const situation = clientSituation(c);
    const path = clientPath(c);
    const detail =
      situation === 'missing'
        ? 'Not found on this computer.'
        : situation === 'outdated'
          ? `Set up for a different copy of Lumovessa. Reconnect to use this one.${path ? ` (${path})` : ''}`
          : (path ?? (c.method === 'cli' ? 'Command-line tool not found.' : ''));
    const asking = confirm?.id === c.id ? confirm.action : null;
    const others = working !== null && working !== c.id;
    const canConnect = (setup?.mcpCommand ?? null) !== null && situation !== 'missing' && path !== null;
    const connectLabel = situation === 'connected' || situation === 'outdated' ? 'Reconnect' : 'Connect';
    const outcome = outcomes[c.id];
    return (
      <li key={c.id} className="border-b border-line py-2 last:border-b-0" data-testid={`ai-client-${c.id}`} aria-label={c.name}>
        <div className="flex items-center gap-2">
          <span className="text-fg-muted" aria-label={c.method === 'cli' ? 'Command-line client' : 'Configuration file'}>
            {c.method === 'cli' ? <TerminalSquare size={16} /> : <FileCog size={16} />}
          </span>
          <div className="min-w-0 flex-1">
            <div className="flex items-center gap-2">
              <span className="font-semibold">{c.name}</span>
              <Badge tone={situation === 'connected' ? 'accent' : situation === 'outdated' ? 'warn' : 'neutral'}>{kBadges[situation]}</Badge>
            </div>
            <div className="truncate text-xs text-fg-muted" title={detail}>
              {detail}
            </div>
          </div>
          {situation !== 'missing' && !asking && (
            <div className="flex items-center gap-1">
              {working === c.id && <Spinner size={14} />}
              {(situation === 'connected' || situation === 'outdated') && (
                <Button size="sm" disabled={path === null || others || working === c.id} onClick={() => setConfirm({ id: c.id, action: 'disconnect' })}>
                  Disconnect
                </Button>
              )}
              <Button
                size="sm"
                variant={situation === 'connected' ? 'secondary' : 'primary'}
                disabled={!canConnect || others || working === c.id}
                onClick={() => setConfirm({ id: c.id, action: 'connect' })}
              >
                {connectLabel}
              </Button>
            </div>
          )}
        </div>
        {asking && (
          <div className="mt-2 rounded-ctl border border-line bg-surface-2 p-2 text-xs" role="group" aria-label={`Confirm ${asking}`}>
            <p>{confirmText(c, asking)}</p>
            {asking === 'connect' && <Block label="Preview">{c.preview}</Block>}
            <div className="mt-1 flex justify-end gap-2">
              <Button size="sm" disabled={working === c.id} onClick={() => setConfirm(null)}>
                Cancel
              </Button>
              <Button size="sm" variant="primary" disabled={working !== null} onClick={() => void run(c, asking)}>
                {working === c.id && <Spinner size={12} />}
                {`${asking === 'connect' ? connectLabel : 'Disconnect'} ${c.name}`}
              </Button>
            </div>
          </div>
        )}
        {outcome && (
          <div role={outcome.ok ? 'status' : 'alert'} className={`mt-1 rounded p-1.5 text-xs ${outcome.ok ? 'bg-success-soft text-success' : 'bg-danger-soft text-danger'}`}>
            <div className="flex items-center gap-1">
              {outcome.ok && <Check size={12} aria-hidden />}
              {outcome.text}
            </div>
            {outcome.detail && <div className="text-fg-muted">{outcome.detail}</div>}
          </div>
        )}
      </li>
    );
  };

  return (
    <ModalDialog title="AI assistants" width={kAiDialogWidth} onClose={onClose} footer={<Button variant="primary" data-autofocus onClick={onClose}>Done</Button>}>
      <div className="flex flex-col gap-3 text-[13px]">
        <p className="font-semibold" data-testid="ai-status-line">
          {statusLine(ai)}
        </p>
        <p className="text-fg-muted">
          Lumovessa is an MCP server on this computer, so any MCP-capable AI client can use it, whichever model it runs. The assistant uses the same commands as you: open files, build and edit parts, change views, take screenshots to check its work, and read what you selected. Everything happens in this window, so you can watch.
        </p>
        <section aria-label="Connect an AI client" className="rounded-ctl border border-line p-2">
          <div className="mb-1 flex items-center gap-2">
            <span className="flex-1 font-semibold">Connect an AI client</span>
            {loading && <Spinner size={14} />}
            {/* Before the first result a look that hangs can be started
                anew; the later one wins. */}
            <Button size="sm" variant="ghost" disabled={(loading && setup !== null) || working !== null} onClick={load}>
              Check again
            </Button>
          </div>
          {!setup ? (
            loadError ? (
              <div role="alert" className="flex items-center gap-2 text-danger">
                <span className="flex-1">{`Could not check your AI clients: ${loadError}`}</span>
                <Button size="sm" onClick={load}>
                  Retry
                </Button>
              </div>
            ) : (
              <p className="text-fg-muted">Looking for AI clients on this computer…</p>
            )
          ) : (
            <>
              {setup.mcpCommand === null && (
                <p role="alert" className="mb-1 rounded bg-warn-soft p-1.5 text-warn">
                  The Lumovessa MCP server (lumovessa-mcp) is missing from this installation, so clients cannot be connected. Reinstall Lumovessa.
                </p>
              )}
              {present.length > 0 ? (
                <ul>{present.map(row)}</ul>
              ) : (
                <p className="text-fg-muted">No supported AI client was found on this computer. Install one below, or use the generic setup for any other MCP client.</p>
              )}
              {missing.length > 0 && (
                <>
                  <button type="button" className="mt-1 flex items-center gap-1 text-xs text-fg-muted" aria-expanded={missingOpen} onClick={() => setMissingOpen((o) => !o)}>
                    {missingOpen ? <ChevronDown size={12} /> : <ChevronRight size={12} />}
                    {`Not installed (${missing.length}): ${missing.map((c) => c.name).join(', ')}`}
                  </button>
                  {missingOpen && <ul>{missing.map(row)}</ul>}
                </>
              )}
            </>
          )}
        </section>
        <section aria-label="Other MCP clients">
          <button type="button" className="flex items-center gap-1 font-semibold" aria-expanded={otherOpen} onClick={() => setOtherOpen((o) => !o)}>
            {otherOpen ? <ChevronDown size={14} /> : <ChevronRight size={14} />}
            Other MCP clients
          </button>
          {otherOpen && (
            <div className="mt-1 text-xs">
              {shownCommand ? (
                <>
                  <p>
                    Add Lumovessa as a local (stdio) MCP server. Most clients accept this JSON in their MCP settings (some name the key <Code>servers</Code>):
                  </p>
                  <Block>{mcpJson(shownCommand, false)}</Block>
                  <p>Or point the client at this command (no arguments):</p>
                  <Block>{shownCommand}</Block>
                  <p>
                    Small local models (about 8B, 32k context): add <Code>{'"args": ["--profile", "core"]'}</Code> to use a small tool set that fits their context window (or set{' '}
                    <Code>LUMOVESSA_MCP_PROFILE=core</Code>):
                  </p>
                  <Block>{mcpJson(shownCommand, true)}</Block>
                </>
              ) : (
                <p>The server command is shown here in the Lumovessa desktop app.</p>
              )}
              <p className="mt-1 text-fg-muted">
                Coming later: ChatGPT (desktop, web and mobile apps) and other clients that only connect to remote MCP servers over the internet cannot start a local server yet. They need a remote connector, which is planned.
              </p>
            </div>
          )}
        </section>
        <section aria-label="Try asking your assistant">
          <div className="font-semibold">Try asking your assistant</div>
          <ul className="mt-1 list-disc pl-5 text-fg-muted">
            {[
              'Open ~/Downloads/bracket.step in Lumovessa and show me all four standard views.',
              'Model a 60 × 40 × 8 mm mounting plate with four M5 holes in Lumovessa.',
              'What are the overall dimensions and volume of the open part?',
              'I selected a face in Lumovessa. What is its area?',
            ].map((q) => (
              <li key={q}>{`“${q}”`}</li>
            ))}
          </ul>
        </section>
        <div className="grid grid-cols-3 gap-2 text-xs">
          {[
            ['What an assistant can do', 'Inspect STEP files and build parametric parts: parameters, sketches, extrudes, holes, fillets and patterns, with exact dimensions and volume.'],
            ['You stay in control', 'AI edits appear in the feature history like your own, so you can change or undo every step.'],
            ['Private by design', 'The connection is local only (no network port) and protected by a per-launch key readable only by your user account.'],
          ].map(([title, text]) => (
            <div key={title} className="rounded-ctl border border-line p-2">
              <div className="font-semibold">{title}</div>
              <div className="text-fg-muted">{text}</div>
            </div>
          ))}
        </div>
      </div>
    </ModalDialog>
  );
}
