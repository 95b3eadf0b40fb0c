// Who writes which page state. Every piece of the page script runs in one global scope, so
// nothing stops a shipment piece from changing the sign-in state; this reads the pieces (with
// TypeScript's parser, so comments and texts never count) and lists every write to a state
// object, to check that a piece writes only the state of its own workspace or the core's.
//
// Conventions checked:
//   - a workspace is the folder of a piece under src/ (src/shipment/scan.js: "shipment"); a
//     piece directly in src/ belongs to the core;
//   - page state lives in top-level `const <name>State = ...` objects, owned by the workspace
//     of the piece that declares them; no piece declares a top-level `let` or `var`;
//   - a write is an assignment (any operator, destructuring included), ++ or --, delete,
//     Object.assign onto the object, or an in-place change of a list, map or set held in it.
import { createRequire } from 'node:module';

const require = createRequire(import.meta.url);
const ts = require('typescript');

export const CORE = 'core';

/** Methods that change a list, map or set in place. */
const MUTATING_METHODS = new Set(['push', 'pop', 'shift', 'unshift', 'splice', 'sort', 'reverse',
  'fill', 'copyWithin', 'set', 'delete', 'clear', 'add']);

/** The workspace of a piece path such as "src/shipment/scan.js". */
export function workspaceOf(piece) {
  const m = /^src\/([^/]+)\/[^/]+$/.exec(piece);
  return m ? m[1] : CORE;
}

function parse(piece, text) {
  return ts.createSourceFile(piece, text, ts.ScriptTarget.Latest, true, ts.ScriptKind.JS);
}

/** The identifier an access chain starts from (`a` of `a.b[c].d`), or null. */
function rootName(node) {
  let n = node;
  for (;;) {
    if (ts.isPropertyAccessExpression(n) || ts.isElementAccessExpression(n) ||
        ts.isParenthesizedExpression(n) || ts.isNonNullExpression(n)) n = n.expression;
    else break;
  }
  return ts.isIdentifier(n) && n !== node ? n.text : null;
}

/** Targets of an assignment's left side: the side itself, or each part of a destructuring. */
function assignedTargets(left) {
  if (ts.isArrayLiteralExpression(left)) return left.elements.flatMap((e) => assignedTargets(ts.isSpreadElement(e) ? e.expression : e));
  if (ts.isObjectLiteralExpression(left)) {
    return left.properties.flatMap((p) => {
      if (ts.isPropertyAssignment(p)) return assignedTargets(p.initializer);
      if (ts.isSpreadAssignment(p)) return assignedTargets(p.expression);
      return [];
    });
  }
  if (ts.isBinaryExpression(left) && left.operatorToken.kind === ts.SyntaxKind.EqualsToken) return assignedTargets(left.left);
  return [left];
}

function isAssignment(kind) {
  return kind >= ts.SyntaxKind.FirstAssignment && kind <= ts.SyntaxKind.LastAssignment;
}

/**
 * The state objects the pieces declare, and the top-level `let` and `var` they should not have.
 * @param {{piece: string, text: string}[]} pieces
 */
export function declaredState(pieces) {
  const owners = new Map();
  const looseVariables = [];
  for (const { piece, text } of pieces) {
    for (const statement of parse(piece, text).statements) {
      if (!ts.isVariableStatement(statement)) continue;
      const list = statement.declarationList;
      const isConst = (list.flags & ts.NodeFlags.Const) !== 0;
      for (const d of list.declarations) {
        const name = d.name.getText();
        if (!isConst) looseVariables.push({ piece, name });
        else if (/State$/.test(name)) owners.set(name, workspaceOf(piece));
      }
    }
  }
  return { owners, looseVariables };
}

/**
 * Every write to a state object: { piece, workspace, state, owner, line, code }.
 * @param {{piece: string, text: string}[]} pieces
 */
export function stateWrites(pieces) {
  const { owners } = declaredState(pieces);
  const writes = [];
  for (const { piece, text } of pieces) {
    const source = parse(piece, text);
    const record = (target, node) => {
      const state = rootName(target);
      if (!state || !owners.has(state)) return;
      const line = source.getLineAndCharacterOfPosition(node.getStart()).line + 1;
      writes.push({ piece, workspace: workspaceOf(piece), state, owner: owners.get(state), line, code: node.getText() });
    };
    const visit = (node) => {
      if (ts.isBinaryExpression(node) && isAssignment(node.operatorToken.kind)) {
        for (const target of assignedTargets(node.left)) record(target, node);
      } else if ((ts.isPrefixUnaryExpression(node) || ts.isPostfixUnaryExpression(node)) &&
          (node.operator === ts.SyntaxKind.PlusPlusToken || node.operator === ts.SyntaxKind.MinusMinusToken)) {
        record(node.operand, node);
      } else if (ts.isDeleteExpression(node)) {
        record(node.expression, node);
      } else if (ts.isCallExpression(node) && ts.isPropertyAccessExpression(node.expression)) {
        const callee = node.expression;
        if (callee.getText() === 'Object.assign' && node.arguments.length) {
          const first = node.arguments[0];
          if (ts.isIdentifier(first) && owners.has(first.text)) {
            writes.push({ piece, workspace: workspaceOf(piece), state: first.text, owner: owners.get(first.text),
              line: source.getLineAndCharacterOfPosition(node.getStart()).line + 1, code: node.getText() });
          } else {
            record(first, node);
          }
        } else if (MUTATING_METHODS.has(callee.name.text)) {
          record(callee.expression, node);
        }
      }
      ts.forEachChild(node, visit);
    };
    visit(source);
  }
  return writes;
}

/** Writes a piece may not make: to the state of another workspace that is not the core. */
export function foreignWrites(pieces) {
  return stateWrites(pieces).filter((w) => w.owner !== w.workspace && w.owner !== CORE);
}
