// The licences viewer: the notices text parsed as markdown, cut into
// sections, filtered by words with the matches marked. Links are shown,
// never opened.
import { X } from 'lucide-react';
import { Fragment, type ReactNode, useCallback, useEffect, useMemo, useState } from 'react';
import { errorText } from '../../lib/errors';
import { ModalDialog } from '../../ui/ModalDialog';
import { Button, Spinner } from '../../ui/primitives';
import { type Block, highlightRanges, type Inline, licenceSections, parseMarkdown } from './markdown';

function Marked({ text, words }: { text: string; words: readonly string[] }) {
  const ranges = highlightRanges(text, words);
  if (ranges.length === 0) return <>{text}</>;
  const out: ReactNode[] = [];
  let at = 0;
  ranges.forEach(([a, b], i) => {
    if (a > at) out.push(text.slice(at, a));
    out.push(
      <mark key={i} className="rounded-sm bg-warn-soft text-fg">
        {text.slice(a, b)}
      </mark>,
    );
    at = b;
  });
  if (at < text.length) out.push(text.slice(at));
  return <>{out}</>;
}

function InlineView({ parts, words }: { parts: readonly Inline[]; words: readonly string[] }) {
  return (
    <>
      {parts.map((p, i) => {
        switch (p.kind) {
          case 'text':
            return <Marked key={i} text={p.text} words={words} />;
          case 'code':
            return (
              <code key={i} className="rounded bg-surface-2 px-1 font-mono text-[12px]">
                <Marked text={p.text} words={words} />
              </code>
            );
          case 'strong':
            return (
              <strong key={i}>
                <InlineView parts={p.children} words={words} />
              </strong>
            );
          case 'emphasis':
            return (
              <em key={i}>
                <InlineView parts={p.children} words={words} />
              </em>
            );
          case 'link':
            return (
              <span key={i} className="underline" title={p.href} data-href={p.href}>
                <InlineView parts={p.children} words={words} />
              </span>
            );
        }
      })}
    </>
  );
}

export function MarkdownBlocks({ blocks, words = [] }: { blocks: readonly Block[]; words?: readonly string[] }) {
  return (
    <>
      {blocks.map((b, i) => {
        switch (b.kind) {
          case 'heading': {
            const size = b.level <= 2 ? 'text-[15px] font-semibold' : 'font-semibold';
            return (
              <div key={i} role="heading" aria-level={b.level} className={`mb-1 mt-2 ${size}`}>
                <InlineView parts={b.content} words={words} />
              </div>
            );
          }
          case 'paragraph':
            return (
              <p key={i} className="my-1 whitespace-pre-line">
                <InlineView parts={b.content} words={words} />
              </p>
            );
          case 'quote':
            return (
              <blockquote key={i} className="my-1 whitespace-pre-line border-l-2 border-line pl-2 text-fg-muted">
                <InlineView parts={b.content} words={words} />
              </blockquote>
            );
          case 'list': {
            const items = b.items.map((it, k) => (
              <li key={k} className="whitespace-pre-line">
                <InlineView parts={it} words={words} />
              </li>
            ));
            return b.ordered ? (
              <ol key={i} start={b.start} className="my-1 list-decimal pl-6">
                {items}
              </ol>
            ) : (
              <ul key={i} className="my-1 list-disc pl-6">
                {items}
              </ul>
            );
          }
          case 'code':
            return (
              <pre key={i} className="my-1 overflow-auto rounded bg-surface-2 p-2 font-mono text-[12px]" style={{ maxHeight: 420 }}>
                <Marked text={b.text} words={words} />
              </pre>
            );
          case 'rule':
            return <hr key={i} className="my-2 border-line" />;
        }
      })}
    </>
  );
}

type LoadState = { kind: 'loading' } | { kind: 'failed'; text: string } | { kind: 'loaded'; text: string };

export function LicensesDialog({ loader, onClose }: { loader?: () => Promise<string>; onClose: () => void }) {
  const [state, setState] = useState<LoadState>({ kind: 'loading' });
  const [query, setQuery] = useState('');
  const load = useCallback(() => {
    if (!loader) return;
    setState({ kind: 'loading' });
    let live = true;
    loader().then(
      (text) => live && setState({ kind: 'loaded', text: String(text) }),
      (e) => live && setState({ kind: 'failed', text: errorText(e) }),
    );
    return () => {
      live = false;
    };
  }, [loader]);
  useEffect(() => load(), [load]);
  const sections = useMemo(() => (state.kind === 'loaded' ? licenceSections(parseMarkdown(state.text)) : []), [state]);
  const words = query.trim().toLowerCase().split(/\s+/).filter(Boolean);
  const shown = words.length === 0 ? sections : sections.filter((s) => words.every((w) => s.search.includes(w)));

  let body: ReactNode;
  if (!loader) body = <p className="text-fg-muted">Third-party notices are not available in this build.</p>;
  else if (state.kind === 'loading')
    body = (
      <div className="flex items-center gap-2 text-fg-muted">
        <Spinner /> Loading notices…
      </div>
    );
  else if (state.kind === 'failed')
    body = (
      <div className="flex flex-col items-start gap-2">
        <p className="text-danger">{state.text}</p>
        <Button onClick={load}>Retry</Button>
      </div>
    );
  else
    body = (
      <>
        {shown.length === 0 && words.length > 0 && <p className="text-fg-muted">Nothing matches “{query}”.</p>}
        {shown.map((s, i) => (
          <section key={i} aria-label={s.title ?? 'Notices'} className="border-b border-line py-2 last:border-0">
            {s.title !== null && (
              <div role="heading" aria-level={2} className="text-[15px] font-semibold">
                <Marked text={s.title} words={words} />
              </div>
            )}
            <MarkdownBlocks blocks={s.blocks} words={words} />
          </section>
        ))}
      </>
    );

  return (
    <ModalDialog
      title="Third-party licenses"
      width={760}
      onClose={onClose}
      footer={
        <>
          {state.kind === 'loaded' && (
            <span className="mr-auto self-center text-fg-muted">
              {words.length > 0 ? `${shown.length} of ${sections.length} sections match` : `${sections.length} sections`}
            </span>
          )}
          <Button variant="primary" onClick={onClose}>
            Done
          </Button>
        </>
      }
    >
      {loader && state.kind === 'loaded' && (
        <div className="mb-2 flex items-center gap-1">
          <input
            aria-label="Filter licenses"
            data-autofocus
            placeholder="Filter…"
            value={query}
            onChange={(e) => setQuery(e.target.value)}
            className="h-7 flex-1 rounded-ctl border border-line bg-surface px-2"
          />
          {query !== '' && (
            <button type="button" aria-label="Clear filter" className="rounded p-1 hover:bg-hover" onClick={() => setQuery('')}>
              <X size={14} />
            </button>
          )}
        </div>
      )}
      <Fragment>{body}</Fragment>
    </ModalDialog>
  );
}
