// Who calls whom among the page's pieces. Every piece of the page script runs in one global
// scope, so any piece can call any function of any other; this reads the pieces with
// TypeScript's binder (so a local name never counts as another piece's, and comments and texts
// never count) and lists every use of a name declared at the top level of another piece: a call,
// a function handed on as a handler, a constant read.
//
// The rule it checks: a piece uses only names of its own folder, of the core (src/core/ and
// src/boot.js), of src/shared/, and those of src/signin/ marked `@public` in their JSDoc (the
// session and its calls, which every workspace needs). Workspaces reach each other only through
// the core: the core's workspace table (src/core/workspaces.js), which each workspace adds itself to.
import { createRequire } from 'node:module';
import { CORE, workspaceOf } from './state-writes.mjs';

const require = createRequire(import.meta.url);
const ts = require('typescript');

/** Folders whose every top-level name any piece may use. */
export const OPEN_FOLDERS = new Set([CORE, 'shared']);
/** The folder whose names marked `@public` any piece may use. */
export const PUBLIC_FOLDER = 'signin';

/** The top-level declaration a symbol stands for: its node and piece, or null for any other symbol. */
function topLevelDeclaration(symbol) {
  for (const d of (symbol && symbol.declarations) || []) {
    const file = d.getSourceFile();
    const statement = ts.isVariableDeclaration(d) ? d.parent.parent : d;
    if (statement.parent === file && (ts.isFunctionDeclaration(d) || ts.isVariableDeclaration(d) || ts.isClassDeclaration(d))) {
      return { node: d, piece: file.fileName };
    }
  }
  return null;
}

/** The pieces as one program of scripts sharing a global scope, without the DOM's names. */
function program(pieces) {
  const files = new Map(pieces.map(({ piece, text }) => [piece, ts.createSourceFile(piece, text, ts.ScriptTarget.Latest, true, ts.ScriptKind.JS)]));
  const host = {
    getSourceFile: (name) => files.get(name),
    getDefaultLibFileName: () => 'none.d.ts',
    writeFile() {},
    getCurrentDirectory: () => '',
    getCanonicalFileName: (name) => name,
    useCaseSensitiveFileNames: () => true,
    getNewLine: () => '\n',
    fileExists: (name) => files.has(name),
    readFile: () => undefined,
  };
  const options = { allowJs: true, noLib: true, noResolve: true, types: [], target: ts.ScriptTarget.ES2022 };
  return { files, checker: ts.createProgram([...files.keys()], options, host).getTypeChecker() };
}

/**
 * Every use of a name that another piece declares at its top level:
 * { piece, folder, line, name, declaredIn, owner, isPublic, code }.
 * @param {{piece: string, text: string}[]} pieces
 */
export function pieceCalls(pieces) {
  const { files, checker } = program(pieces);
  // Only names some piece declares at its top level are looked up (the lookup is the slow part).
  const topLevel = new Set();
  for (const source of files.values()) {
    for (const statement of source.statements) {
      if (ts.isVariableStatement(statement)) statement.declarationList.declarations.forEach((d) => topLevel.add(d.name.getText()));
      else if ((ts.isFunctionDeclaration(statement) || ts.isClassDeclaration(statement)) && statement.name) topLevel.add(statement.name.text);
    }
  }
  const uses = [];
  for (const [piece, source] of files) {
    const lines = source.text.split('\n');
    const visit = (node) => {
      if (ts.isIdentifier(node) && topLevel.has(node.text)) {
        const symbol = ts.isShorthandPropertyAssignment(node.parent)
          ? checker.getShorthandAssignmentValueSymbol(node.parent)
          : checker.getSymbolAtLocation(node);
        const declared = topLevelDeclaration(symbol);
        if (declared && declared.piece !== piece && declared.node.name !== node) {
          const line = source.getLineAndCharacterOfPosition(node.getStart()).line + 1;
          uses.push({
            piece, folder: workspaceOf(piece), line, name: node.text,
            declaredIn: declared.piece, owner: workspaceOf(declared.piece),
            isPublic: ts.getJSDocTags(declared.node).some((tag) => tag.tagName.text === 'public'),
            code: lines[line - 1].trim(),
          });
        }
      }
      ts.forEachChild(node, visit);
    };
    visit(source);
  }
  return uses;
}

/** Whether a piece of `folder` may use a name of the folder `owner`. */
export function mayUse(folder, owner, isPublic) {
  return owner === folder || OPEN_FOLDERS.has(owner) || (owner === PUBLIC_FOLDER && isPublic);
}

/** The uses the rule refuses. */
export function foreignCalls(pieces) {
  return pieceCalls(pieces).filter((u) => !mayUse(u.folder, u.owner, u.isPublic));
}
