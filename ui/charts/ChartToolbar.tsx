// The chart page's toolbar: drawing tools, colour and thickness menus, removing drawings, the file
// export and import, the shortcut list, the auto-draw switch and the indicator menu.
import { useRef, type ChangeEvent } from "react";
import { DRAWING_TOOLS, DRAW_COLORS, INDICATORS, LINE_SIZES } from "./chartConfig";

export type ToolbarMenu = "color" | "size" | "indicators" | null;

export interface ChartToolbarProps {
  activeTool: string | null;
  color: string;
  lineSize: number;
  autoDraw: boolean;
  enabled: readonly string[];
  menu: ToolbarMenu;
  onMenu: (menu: ToolbarMenu) => void;
  onTool: (toolId: string) => void;
  onColor: (color: string) => void;
  onLineSize: (size: number) => void;
  onRemoveLast: () => void;
  onClearAll: () => void;
  onExport: () => void;
  onImport: (event: ChangeEvent<HTMLInputElement>) => void;
  onHelp: () => void;
  onAutoDraw: () => void;
  onIndicator: (id: string) => void;
}

/** A one-click tool shown as its icon, named by its tooltip. */
function ToolButton({ label, icon, onClick }: { label: string; icon: string; onClick: () => void }) {
  return (
    <button type="button" className="charts-tool" title={label} aria-label={label} onClick={onClick}>
      <i className={`ti ${icon}`} aria-hidden="true" />
    </button>
  );
}

export function ChartToolbar({
  activeTool,
  color,
  lineSize,
  autoDraw,
  enabled,
  menu,
  onMenu,
  onTool,
  onColor,
  onLineSize,
  onRemoveLast,
  onClearAll,
  onExport,
  onImport,
  onHelp,
  onAutoDraw,
  onIndicator,
}: ChartToolbarProps) {
  const fileRef = useRef<HTMLInputElement>(null);
  return (
    <div className="charts-toolbar" role="toolbar" aria-label="Drawing tools">
      {DRAWING_TOOLS.map((t) => {
        const active = t.name === null ? activeTool === null : activeTool === t.id;
        return (
          <button
            key={t.id}
            type="button"
            className={`charts-tool${active ? " charts-tool-active" : ""}`}
            title={t.title}
            aria-label={t.title}
            aria-pressed={active}
            onClick={() => onTool(t.id)}
          >
            <i className={`ti ${t.icon}`} aria-hidden="true" />
          </button>
        );
      })}
      <div className="chart-menu">
        <button
          type="button"
          className="charts-tool"
          title="Drawing color"
          aria-label="Drawing color"
          aria-expanded={menu === "color"}
          onClick={() => onMenu(menu === "color" ? null : "color")}
        >
          <span className="charts-swatch" style={{ background: color }} />
        </button>
        {menu === "color" && (
          <div className="chart-menu-list charts-swatches" role="menu" aria-label="Drawing color">
            {DRAW_COLORS.map((c) => (
              <button
                key={c}
                type="button"
                role="menuitemradio"
                aria-checked={c === color}
                aria-label={c}
                className={`charts-swatch${c === color ? " charts-swatch-current" : ""}`}
                style={{ background: c }}
                onClick={() => onColor(c)}
              />
            ))}
          </div>
        )}
      </div>
      <div className="chart-menu">
        <button
          type="button"
          className="charts-tool"
          title="Line thickness"
          aria-label="Line thickness"
          aria-expanded={menu === "size"}
          onClick={() => onMenu(menu === "size" ? null : "size")}
        >
          <i className="ti ti-line-height" aria-hidden="true" />
        </button>
        {menu === "size" && (
          <div className="chart-menu-list" role="menu" aria-label="Line thickness">
            {LINE_SIZES.map((s) => (
              <button
                key={s}
                type="button"
                role="menuitemradio"
                aria-checked={s === lineSize}
                className="chart-menu-item"
                onClick={() => onLineSize(s)}
              >
                <span className="charts-size-bar" style={{ height: s }} /> {s} px
              </button>
            ))}
          </div>
        )}
      </div>
      <span className="charts-separator" aria-hidden="true" />
      <ToolButton label="Remove last drawing" icon="ti-arrow-back-up" onClick={onRemoveLast} />
      <ToolButton label="Clear all drawings" icon="ti-trash" onClick={onClearAll} />
      <span className="charts-spacer" />
      <ToolButton label="Export drawings and indicators" icon="ti-download" onClick={onExport} />
      <ToolButton label="Import drawings and indicators" icon="ti-upload" onClick={() => fileRef.current?.click()} />
      <input
        ref={fileRef}
        type="file"
        accept=".json,application/json"
        hidden
        data-testid="chart-import-file"
        onChange={onImport}
      />
      <ToolButton label="Keyboard shortcuts" icon="ti-keyboard" onClick={onHelp} />
      <button
        type="button"
        role="switch"
        aria-checked={autoDraw}
        className={`charts-switch${autoDraw ? " charts-switch-on" : ""}`}
        title="Auto-draw support/resistance + Fibonacci"
        onClick={onAutoDraw}
      >
        Auto-draw
      </button>
      <div className="chart-menu">
        <button
          type="button"
          className="charts-tool charts-tool-wide"
          title="Indicators"
          aria-label="Indicators"
          aria-expanded={menu === "indicators"}
          onClick={() => onMenu(menu === "indicators" ? null : "indicators")}
        >
          <i className="ti ti-chart-line" aria-hidden="true" /> Indicators
        </button>
        {menu === "indicators" && (
          <div className="chart-menu-list chart-menu-right" role="menu" aria-label="Indicators">
            {INDICATORS.map((i) => (
              <button
                key={i.id}
                type="button"
                role="menuitemcheckbox"
                aria-checked={enabled.includes(i.id)}
                className="chart-menu-item"
                onClick={() => onIndicator(i.id)}
              >
                <i className={`ti ${enabled.includes(i.id) ? "ti-check" : "ti-point"}`} aria-hidden="true" /> {i.label}
              </button>
            ))}
          </div>
        )}
      </div>
    </div>
  );
}
