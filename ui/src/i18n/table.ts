// A language's texts: groups of named texts, looked up by "group.name".
export interface TextTable {
  [group: string]: TextTable | string;
}
