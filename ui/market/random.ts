// Random draws for the generated market. The uniform source is injectable so that tests (and
// anyone replaying a market) get the same series from the same seed.

/** Uniform draws in [0, 1). */
export type UniformSource = () => number;

/** A small seeded generator (mulberry32): repeatable, not for anything secret. */
export function seededRandom(seed: number): UniformSource {
  let state = seed >>> 0;
  return () => {
    state = (state + 0x6d2b79f5) >>> 0;
    let t = state;
    t = Math.imul(t ^ (t >>> 15), t | 1);
    t ^= t + Math.imul(t ^ (t >>> 7), t | 61);
    return ((t ^ (t >>> 14)) >>> 0) / 4294967296;
  };
}

/** Standard normal draw by Box–Muller; a uniform draw of exactly 0 is repeated. */
export function normalDraw(random: UniformSource): number {
  let u = random();
  while (u === 0) u = random();
  let v = random();
  while (v === 0) v = random();
  return Math.sqrt(-2 * Math.log(u)) * Math.cos(2 * Math.PI * v);
}

/** Uniform draw from `lo` (included) to `hi` (excluded). */
export function uniformBetween(random: UniformSource, lo: number, hi: number): number {
  return lo + random() * (hi - lo);
}
