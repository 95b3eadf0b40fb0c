// Owner workspace: the "Last 30 days" card of the OVERVIEW page, a bar chart of the units sold
// per day with the revenue as a line, drawn as inline SVG (no chart library), with the same
// figures in words and in a table for those who would rather read them.
// The page names its own local days: it sends the 31 local midnights that bound the last 30
// days (today included), so a day is a day of the user's calendar, summer time included.
// Calls: rpc. Writes no state.

const OWNER_CHART_DAYS = 30;
/** The plot's own coordinates: it is stretched to the card's width, so only shapes live in it. */
const CHART_WIDTH = 300;
const CHART_HEIGHT = 100;
const CHART_TOP_ROOM = 6;

/**
 * The local midnights bounding the last `days` days up to the end of today, oldest first, as
 * ISO instants (days + 1 of them).
 * @param {Date} now
 * @param {number} [days]
 */
function ownerChartDayStarts(now, days = OWNER_CHART_DAYS) {
  const starts = [];
  for (let back = days - 1; back >= -1; back -= 1) {
    const day = new Date(now.getFullYear(), now.getMonth(), now.getDate() - back);
    starts.push(day.toISOString());
  }
  return starts;
}

/**
 * A day as the chart labels it, in the user's locale ("Dec 16").
 * @param {string} iso the day's start
 */
function chartDayLabel(iso) {
  return new Date(iso).toLocaleDateString(undefined, { month: 'short', day: 'numeric' });
}

/**
 * The chart's days from the cloud's answer, one per day start sent (missing days count 0).
 * @param {OwnerDailySalesAnswer|null} answer
 * @param {string[]} starts the day starts sent (one more than the days)
 * @returns {{label: string, units: number, cents: number}[]}
 */
function salesChartDays(answer, starts) {
  const days = (answer && Array.isArray(answer.days)) ? answer.days : [];
  return starts.slice(0, -1).map((start, i) => {
    const d = days[i];
    return { label: chartDayLabel(start), units: Number(d?.units_sold) || 0, cents: Number(d?.revenue_cents) || 0 };
  });
}

/**
 * A vertical scale from the plot's top (with room) to its bottom for values lo..hi.
 * @param {number} lo
 * @param {number} hi
 */
function chartScale(lo, hi) {
  return (/** @type {number} */ v) => CHART_TOP_ROOM + ((hi - v) / (hi - lo)) * (CHART_HEIGHT - CHART_TOP_ROOM);
}

/**
 * A number of pieces in words: "1 unit", "3 units".
 * @param {number} units
 */
function chartUnits(units) {
  return `${fmt(units)} ${Math.abs(units) === 1 ? 'unit' : 'units'}`;
}

/**
 * The figures in one sentence: totals and the busiest day; the chart's text alternative.
 * @param {{label: string, units: number, cents: number}[]} days
 * @param {string} currency
 */
function salesChartSentence(days, currency) {
  const units = days.reduce((n, d) => n + d.units, 0);
  const cents = days.reduce((n, d) => n + d.cents, 0);
  if (!days.some((d) => d.units !== 0 || d.cents !== 0)) return sentence('QP701', { days: days.length });
  const best = days.reduce((a, d) => (d.units > a.units ? d : a), days[0]);
  return sentence('QP702', {
    days: days.length, units: chartUnits(units), revenue: money(cents / 100, currency),
    day: best.label, dayUnits: chartUnits(best.units), dayRevenue: money(best.cents / 100, currency),
  });
}

/**
 * The chart's markup: legend, plot, first / middle / last day, the sentence, and a table of
 * every day.
 * @param {{label: string, units: number, cents: number}[]} days
 * @param {string} currency
 */
function salesChartHtml(days, currency) {
  const loUnits = Math.min(0, ...days.map((d) => d.units));
  const hiUnits = Math.max(1, ...days.map((d) => d.units));
  const loCents = Math.min(0, ...days.map((d) => d.cents));
  const hiCents = Math.max(100, ...days.map((d) => d.cents));
  const yUnits = chartScale(loUnits, hiUnits);
  const yCents = chartScale(loCents, hiCents);
  const slot = CHART_WIDTH / days.length;
  const bars = days.map((d, i) => {
    const top = yUnits(Math.max(d.units, 0));
    const height = Math.max(yUnits(Math.min(d.units, 0)) - top, d.units ? 0.8 : 0);
    const kind = d.units < 0 ? 'chart-bar negative' : 'chart-bar';
    return `<rect class="${kind}" x="${(i * slot + slot * 0.18).toFixed(2)}" y="${top.toFixed(2)}" width="${(slot * 0.64).toFixed(2)}" height="${height.toFixed(2)}"></rect>`;
  }).join('');
  const points = days.map((d, i) => `${(i * slot + slot / 2).toFixed(2)},${yCents(d.cents).toFixed(2)}`).join(' ');
  const zero = yUnits(0).toFixed(2);
  const sentence = salesChartSentence(days, currency);
  const middle = days[Math.floor(days.length / 2)];
  const rows = days.map((d) => `<tr><td>${esc(d.label)}</td><td>${esc(fmt(d.units))}</td><td class="money">${esc(money(d.cents / 100, currency))}</td></tr>`).join('');
  return `<div class="chart-legend"><span class="chart-key units">Units sold · max ${esc(fmt(hiUnits))}</span>` +
    `<span class="chart-key revenue">Revenue · max ${esc(money(hiCents / 100, currency))}</span></div>` +
    `<svg class="chart-plot" viewBox="0 0 ${CHART_WIDTH} ${CHART_HEIGHT}" preserveAspectRatio="none" role="img" aria-label="${esc(sentence)}">` +
    `<line class="chart-grid" x1="0" x2="${CHART_WIDTH}" y1="${CHART_TOP_ROOM}" y2="${CHART_TOP_ROOM}"></line>` +
    `<line class="chart-zero" x1="0" x2="${CHART_WIDTH}" y1="${zero}" y2="${zero}"></line>` +
    `${bars}<polyline class="chart-line" points="${points}"></polyline></svg>` +
    `<div class="chart-axis" aria-hidden="true"><span>${esc(days[0].label)}</span><span>${esc(middle.label)}</span>` +
    `<span>${esc(days[days.length - 1].label)}</span></div>` +
    `<p class="chart-summary">${esc(sentence)}</p>` +
    `<details class="chart-table"><summary>Daily figures</summary><div class="tablewrap"><table class="table">` +
    `<thead><tr><th>Day</th><th>Units sold</th><th>Revenue</th></tr></thead><tbody>${rows}</tbody></table></div></details>`;
}

/** Loads the last 30 days and draws them; a failure is told in the card, not in the refresh. */
async function loadOwnerSalesChart() {
  const box = $('oSalesChart');
  const starts = ownerChartDayStarts(new Date());
  try {
    const answer = await rpc('quenor_owner_daily_sales_v430', { p_day_starts: starts });
    box.innerHTML = salesChartHtml(salesChartDays(answer, starts), (answer && answer.currency) || 'CAD');
  } catch (error) {
    console.error(error);
    box.innerHTML = `<div class="empty">The last 30 days could not be loaded: ${esc(errorMessage(error))}</div>`;
  }
}
