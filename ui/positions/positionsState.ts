// The positions screen's own state, kept by the trade screen so that it survives switching
// screens: the tab, the selected trade, the positions menu, and the history's period and sub-tab.
import type { HistoryPeriod } from "./historyPeriod";

export type PositionsTab = "positions" | "history";
export type HistorySubTab = "Positions" | "Orders" | "Deals";

export interface PositionsState {
  tab: PositionsTab;
  selectedTradeId: string | null;
  menuOpen: boolean;
  period: HistoryPeriod;
  subTab: HistorySubTab;
}

export const INITIAL_POSITIONS_STATE: PositionsState = {
  tab: "positions",
  selectedTradeId: null,
  menuOpen: false,
  period: "week",
  subTab: "Positions",
};

export type PositionsAction =
  | { type: "tab"; tab: PositionsTab }
  /** Selects the trade, or deselects it when it is the selected one. */
  | { type: "toggleTrade"; id: string }
  | { type: "deselect" }
  | { type: "menu"; open: boolean }
  | { type: "period"; period: HistoryPeriod }
  | { type: "subTab"; subTab: HistorySubTab }
  /** Leaving for the chart: nothing selected, the menu closed. */
  | { type: "viewChart" };

export function reducePositions(state: PositionsState, action: PositionsAction): PositionsState {
  switch (action.type) {
    case "tab":
      return { ...state, tab: action.tab, menuOpen: false };
    case "toggleTrade":
      return { ...state, selectedTradeId: state.selectedTradeId === action.id ? null : action.id };
    case "deselect":
      return state.selectedTradeId === null ? state : { ...state, selectedTradeId: null };
    case "menu":
      return state.menuOpen === action.open ? state : { ...state, menuOpen: action.open };
    case "period":
      return { ...state, period: action.period };
    case "subTab":
      return { ...state, subTab: action.subTab };
    case "viewChart":
      return { ...state, selectedTradeId: null, menuOpen: false };
  }
}
